#pragma once

// The kernel-driver stand-in. Linked into a program, it interposes open, open64, openat,
// openat64, __open_2, __open64_2, ioctl, mmap, mmap64, munmap and close: calls on the simulated
// device node (the path compared exactly) and on the descriptors and window it gave out reach the
// attached card; everything else goes on to the C library unchanged.
//
// Its behaviour, as the card's kernel driver would have it:
// - open of the node gives a real descriptor of the card's own state file, opened with the
//   access mode and O_CLOEXEC asked for (and O_APPEND, so that a stray write lands past the
//   card): close, fcntl, fstat and flock behave as on a device node, every process of one card
//   sees the same inode and two cards never share one.
// - ioctl on it: the attach request (0xC008ED0A) and then the set-ID request (0xC008ED0E), each
//   with the plain argument 0, return 0. Another argument fails with EINVAL, set-ID before attach
//   on the same descriptor with EINVAL, any other request with ENOTTY.
// - mmap on it of 0x80000 bytes at offset 0 with MAP_SHARED gives the card's window: a trapped
//   window whose every access reaches the card model, or a frozen window (plain memory holding
//   the registers as they were when it was mapped). Other lengths, offsets or MAP_PRIVATE fail
//   with EINVAL; a second window while one is mapped fails with EBUSY.
// - munmap of the window's base with length 0x80000 removes it; any other range that touches
//   the window fails with EINVAL and leaves it mapped.
// - close really closes the descriptor.
// The scenario's faults make a step fail instead (close fails after really closing). Every call
// on the node, its descriptors or its window is logged in the card.

#include <expected>
#include <string>
#include <string_view>

#include "vek_sim/card.hpp"

namespace vek_sim {

// The most cards one process serves at once, each at its own node.
inline constexpr int MAX_SERVED_CARDS = 32;

// Serves `card` as the device node `node_path` (which need not exist) of this process until
// detach_card, or until the card is destroyed: attach_card sets the card's release callback,
// which detaches it first. Replaces every card attached before.
std::expected<void, std::string> attach_card(Card& card, std::string_view node_path = DEFAULT_NODE);

// Serves `card` at `node_path` besides the cards served already, as a host with several cards
// has a node for each: each card has its own descriptors, window and log. Refused for a node
// that serves a card already, or beyond MAX_SERVED_CARDS.
std::expected<void, std::string> add_card(Card& card, std::string_view node_path);

// Stops serving every card; a window still mapped is removed.
void detach_card();

// The window base of the first served card that has one mapped, or null when none is mapped.
void* attached_window();

}  // namespace vek_sim
