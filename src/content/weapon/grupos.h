// The groups of a weapon record that the entry's "ext" array and "explosion" object fill:
// attachment, left-hand companion, scope and explosion. Used by the weapon module's sources only.
#pragma once
#include <cstdint>

#include "base/json_fwd.h"
#include "content/weapon/weapon.h"

namespace qz::weapon {

// Attachment, companion and scope fields of `w` from `entrada` (a catalog entry); the
// catalog document gives the attachment's and the companion's own entries.
void ler_ext(const Json& catalogo, const Json& entrada, WStats& w);
// The explosion of an explosive entry.
Explosion ler_explosao(const Json& entrada);
// The first entry of the catalog's "weapons" array whose "item" is the integer `item`.
const Json* por_item(const Json& catalogo, int64_t item);

} // namespace qz::weapon
