// A kill-feed line from the server: read or refused, never a crash; what it reads is a piece of
// the line, and a line cut at any character still reads without fault.
#include "fuzz.h"
#include "ui/painel.h"

namespace qz::fuzz {

int feed(const uint8_t* data, size_t size) {
    const std::string_view t = texto(data, size);
    const auto l = hud::parse_feed_w(t);
    if (!l) return 0;
    if (t.find(l->killer) != 0) __builtin_trap();
    if (l->victim.size() + l->killer.size() + 5 > t.size()) __builtin_trap();
    if (l->hs != (l->tag == "HS")) __builtin_trap();
    if (!l->tag.empty() && l->tag.back() == ')') __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
