// Comparing two readings: which tiles gained or lost which condition, which supervisors' counters
// moved or stayed, and how the cards of two readings pair up (by PCI address, else by node).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vek_exchange/topology.hpp"
#include "vek_triage/comparison.hpp"

namespace vek_triage {
namespace {

using namespace std::chrono_literals;

// A card whose supervisors all run, sampled twice when `sampled`.
CardReading running_card(const std::string& device, bool sampled) {
    // The q720 topology gives both the tile count (1472, as the refusal in the pairing cases
    // shows) and each tile's physical number. The dereference assumes every logical number below
    // that count has a physical one.
    const auto topology = vek_exchange::Topology::q720();
    CardReading card;
    card.device = device;
    card.tiles.resize(topology.tile_count());
    if (sampled) {
        // The samples go two to a tile, with tile i at 2i and 2i+1. They are sized only when the
        // card is sampled, so an unsampled card has no samples at all.
        card.progress = ProgressSampling{2, 0ms};
        card.samples.resize(card.tiles.size() * 2);
    }
    for (std::uint16_t logical = 0; logical < card.tiles.size(); ++logical) {
        TileReading& tile = card.tiles[logical];
        tile.logical = logical;
        tile.physical = *topology.physical(logical);
        tile.status = vek_driver::TileStatus{{1, 1, 1, 1, 1, 1, 1},
                                             vek_driver::TileExchangeReceiveError::None};
        tile.exchange = vek_driver::ExchangeState{0, 0};
        if (sampled) {
            // The two samples differ, so every supervisor counts as moving. Its last sample,
            // 0x104, is the counter that the comparison sets beside the other reading's.
            card.samples[logical * 2U] = 0x100;
            card.samples[logical * 2U + 1] = 0x104;
            tile.samples_taken = 2;
        }
    }
    return card;
}

// Writing one counter into both of a tile's slots makes its supervisor look stuck there. The card
// must have been made with sampled set, or these indices fall outside the empty samples.
void stick(CardReading& card, std::uint16_t logical, std::uint32_t pc) {
    card.samples[logical * 2U] = pc;
    card.samples[logical * 2U + 1] = pc;
}

TEST(Comparison, TilesThatGainedOrLostAConditionAndCountersThatMovedOrStayed) {
    CardReading before = running_card("/dev/vek0", true);
    CardReading now = running_card("/dev/vek0", true);
    // Tile 3 gains a receive error, tile 4 loses its exchange state, tile 5 trades a stopped
    // supervisor for exchange state; tile 6 is stuck both times at one counter, tile 7 at two
    // different counters (it moved between the readings), tile 8 got stuck since.
    now.tiles[3].status->receive_error = vek_driver::TileExchangeReceiveError::Address;
    before.tiles[4].exchange = vek_driver::ExchangeState{4, 0};
    // A first context state of 2 makes tile 5 a stopped supervisor before. With no samples taken
    // it has no counter in that reading, which drops it from the counter comparison.
    before.tiles[5].status->context_states[0] = 2;
    before.tiles[5].samples_taken = 0;
    now.tiles[5].exchange = vek_driver::ExchangeState{0, 1};
    stick(before, 6, 0x2c4a0);
    stick(now, 6, 0x2c4a0);
    stick(before, 7, 0x2c4a0);
    stick(now, 7, 0x2c4b0);
    // Tile 8 sticks only now and at 0x108, not at the 0x104 it ended on before. So it is newly not
    // progressing, and its counter moved as well.
    stick(now, 8, 0x108);

    const CardComparison comparison = compare_readings(before, now);
    std::vector<std::size_t> changed;
    for (const TileChange& change : comparison.changes) {
        changed.push_back(change.index);
    }
    // Tiles 6 and 7 are stuck in both readings, so their conditions do not change and neither is
    // listed. Tile 7 still counts as moved, because its counters differ.
    EXPECT_EQ(changed, (std::vector<std::size_t>{3, 4, 5, 8}));
    EXPECT_EQ(comparison.tiles_newly_flagged, 2U);  // 3 and 8
    EXPECT_EQ(comparison.tiles_cleared, 1U);        // 4
    // Turns a condition into an index into the per-condition count arrays newly_flagged and
    // cleared.
    const auto at = [](Condition condition) { return static_cast<std::size_t>(condition); };
    EXPECT_EQ(comparison.newly_flagged[at(Condition::ReceiveError)], 1U);
    EXPECT_EQ(comparison.newly_flagged[at(Condition::ExchangeState)], 1U);
    EXPECT_EQ(comparison.newly_flagged[at(Condition::NotProgressing)], 1U);
    EXPECT_EQ(comparison.cleared[at(Condition::ExchangeState)], 1U);
    EXPECT_EQ(comparison.cleared[at(Condition::SupervisorStopped)], 1U);
    // Tile 5 was not sampled before; every other supervisor was, both times.
    ASSERT_EQ(comparison.counters.size(), 1471U);
    std::vector<std::size_t> stayed;
    for (const CounterComparison& counter : comparison.counters) {
        if (!counter.moved()) {
            stayed.push_back(counter.index);
        }
    }
    // Most counters stood at 0x104 at the end of both readings: the same counter, minutes apart.
    EXPECT_EQ(stayed.size(), 1471U - 2U);
    EXPECT_EQ(std::count(stayed.begin(), stayed.end(), 7U), 0);
    EXPECT_EQ(std::count(stayed.begin(), stayed.end(), 8U), 0);
    EXPECT_EQ(std::count(stayed.begin(), stayed.end(), 6U), 1);

    // Without samples in both, no counter is compared.
    EXPECT_TRUE(compare_readings(running_card("/dev/vek0", false), now).counters.empty());
}

// With no PCI address the identity stays unset, so pairing has only the device node to go by.
CardResult read_card(const std::string& device, const std::string& pci_address = "") {
    CardReading card = running_card(device, false);
    if (!pci_address.empty()) {
        card.identity = CardIdentity{pci_address, {}};
    }
    return CardResult{device, std::move(card)};
}

// A card result that holds a Busy failure in place of a reading. Its message comes back in the
// text of the cards that were not compared.
CardResult unread_card(const std::string& device) {
    return CardResult{device, std::unexpected(RunError(RecordedFailure(
                                  "VEK device is in use by another run", CardFailureKind::Busy)))};
}

struct PairingCase {
    const char* name;
    // These are functions rather than values, so each case builds fresh results and can change
    // them, as the fewer-tiles case does.
    std::function<CardResults()> before;
    std::function<CardResults()> now;
    // Per card, as paired: the pairing and the device named.
    std::vector<std::pair<Pairing, std::string>> expected;
    std::string refusal;  // when they cannot be compared
};

TEST(Comparison, CardsPairByTheirAddressElseByTheirNode) {
    // The expected lists follow the order of the now reading, with the cards found only before
    // coming last. In the renumbered case each card pairs by its address and is named by its
    // device now.
    const PairingCase cases[] = {
        {"same nodes",
         [] {
             return CardResults{read_card("/dev/vek0"), read_card("/dev/vek1")};
         },
         [] {
             return CardResults{read_card("/dev/vek1"), read_card("/dev/vek0")};
         },
         {{Pairing::Compared, "/dev/vek1"}, {Pairing::Compared, "/dev/vek0"}},
         ""},
        // A card in one reading only is said so, and the others are compared.
        {"a card added and one gone",
         [] {
             return CardResults{read_card("/dev/vek0"), read_card("/dev/vek1")};
         },
         [] {
             return CardResults{read_card("/dev/vek0"), read_card("/dev/vek2")};
         },
         {{Pairing::Compared, "/dev/vek0"},
          {Pairing::OnlyNow, "/dev/vek2"},
          {Pairing::OnlyBefore, "/dev/vek1"}},
         ""},
        // The node numbers changed (the driver was reloaded), the cards did not.
        {"renumbered nodes",
         [] {
             return CardResults{read_card("/dev/vek0", "0000:03:00.0"),
                                read_card("/dev/vek1", "0000:04:00.0")};
         },
         [] {
             return CardResults{read_card("/dev/vek0", "0000:04:00.0"),
                                read_card("/dev/vek1", "0000:03:00.0")};
         },
         {{Pairing::Compared, "/dev/vek0"}, {Pairing::Compared, "/dev/vek1"}},
         ""},
        {"a card not read",
         [] {
             return CardResults{read_card("/dev/vek0"), unread_card("/dev/vek1")};
         },
         [] {
             return CardResults{unread_card("/dev/vek0"), read_card("/dev/vek1")};
         },
         {{Pairing::NotReadNow, "/dev/vek0"}, {Pairing::NotReadBefore, "/dev/vek1"}},
         ""},
        {"another card at the same node",
         [] { return CardResults{read_card("/dev/vek0", "0000:03:00.0")}; },
         [] { return CardResults{read_card("/dev/vek0", "0000:04:00.0")}; },
         {},
         "they share no card: /dev/vek0 (0000:03:00.0) then, /dev/vek0 (0000:04:00.0) now"},
        {"other nodes",
         [] {
             return CardResults{read_card("/dev/vek0"), read_card("/dev/vek1")};
         },
         [] { return CardResults{read_card("/dev/vek2")}; },
         {},
         "they share no card: /dev/vek0, /dev/vek1 then, /dev/vek2 now"},
        {"fewer tiles",
         [] { return CardResults{read_card("/dev/vek0")}; },
         [] {
             CardResults cards{read_card("/dev/vek0")};
             // Cutting the now card down to 64 tiles gives the same card two tile counts, and
             // compare_cards refuses to compare them.
             cards[0].reading->tiles.resize(64);
             return cards;
         },
         {},
         "/dev/vek0 had 1472 tiles then and has 64 now: no card changes its tiles"},
    };
    for (const PairingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CardResults before = c.before();
        const CardResults now = c.now();
        const auto paired = compare_cards(before, now);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(paired);
            EXPECT_EQ(paired.error(), c.refusal);
            continue;
        }
        ASSERT_TRUE(paired) << paired.error();
        std::vector<std::pair<Pairing, std::string>> got;
        for (const PairedCard& card : *paired) {
            // A card found only before has no now side, so the device is taken from its before
            // reading.
            got.emplace_back(card.pairing, (card.now != nullptr ? card.now : card.before)->device);
            EXPECT_EQ(card.comparison.has_value(), card.pairing == Pairing::Compared);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A card in one reading only, or not read in one, is named as such, and the others are compared.
TEST(Comparison, CardsNotComparedAreNamedInTheTextAndTheJson) {
    // The mix gives vek0 compared, vek1 not read now, vek2 only now and vek3 only before. The
    // stopped tile 5 on vek0 gives the compared card one change to report.
    CardResults before{read_card("/dev/vek0"), read_card("/dev/vek1"), read_card("/dev/vek3")};
    CardResults now{read_card("/dev/vek0"), unread_card("/dev/vek1"), read_card("/dev/vek2")};
    now[0].reading->tiles[5].status->context_states[0] = 2;
    const auto paired = compare_cards(before, now);
    ASSERT_TRUE(paired) << paired.error();
    const RunRecord run{
        SNAPSHOT_FORMAT, "2026-12-13T16:00:00.000Z", "host", "vek-triage", "1", "{}", std::nullopt};
    const EarlierReading earlier{"then.jsonl", &run};
    // The counts of the compared card come before the first blank line. Each card that was not
    // compared gets a paragraph of its own after it.
    const std::string text = render_comparison_text(earlier, *paired, nullptr);
    const auto cut = text.find("\n\n");
    ASSERT_NE(cut, std::string::npos) << text;
    EXPECT_NE(text.substr(0, cut).find("tiles newly flagged: 1, cleared: 0\n"
                                       "conditions newly found: supervisor stopped 1\n"),
              std::string::npos)
        << text;
    // Cutting one character past the start of the blank line leaves its second newline, so the
    // expected text begins with "\n".
    EXPECT_EQ(text.substr(cut + 1),
              "\nvek-triage: /dev/vek1: not read now, so not compared: VEK device is in use by "
              "another run\n"
              "\nvek-triage: /dev/vek2: not in then.jsonl, so not compared\n"
              "\nvek-triage: /dev/vek3: in then.jsonl only, so not compared\n");

    const std::string json = render_comparison_json(run, earlier, *paired);
    // The earlier side repeats the file and the run's time, and no card here was given a read
    // time, so it shows as the epoch. With no now side, read_at and changed_tiles are null.
    EXPECT_NE(json.find(R"({"type":"comparison","device":"/dev/vek3","pairing":"only_before",)"
                        R"("against":{"file":"then.jsonl","time":"2026-12-13T16:00:00.000Z",)"
                        R"("device":"/dev/vek3","read_at":"1970-01-01T00:00:00.000Z"},)"
                        R"("read_at":null,"changed_tiles":null,)"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"({"type":"change","device":"/dev/vek0","logical":5,)"), std::string::npos)
        << json;
}

}  // namespace
}  // namespace vek_triage
