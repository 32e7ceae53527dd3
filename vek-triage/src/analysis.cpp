/*
 * Bundles a card reading's summary and tile classes with the given program.
 */
#include "vek_triage/analysis.hpp"

namespace vek_triage {

CardAnalysis analyse(const CardReading& card, const Program* program) {
    return CardAnalysis{summarize(card), classes_of(card), program};
}

}  // namespace vek_triage
