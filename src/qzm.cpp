/*
 * Refuses all input in parse, while completo accepts all input.
 */
#include "qzm.h"

#include "base/json.h"

namespace qz::qzm {

Res<Qzm> parse(ByteView) { return err("QZM: leitor ainda nao pronto"); }

bool completo(ByteView) { return true; }

} // namespace qz::qzm
