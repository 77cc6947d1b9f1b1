// The recoil extras of a weapon and its weapon-change sound.
#include <string>

#include "content/weapon/weapon.h"
#include "ler.h"

namespace qz::weapon {

void WStats::apply_extra(const Json& doc) {
    const Json* e = ler::campo(doc, std::to_string(item));
    if (!e || e->is_null()) return;
    // An entry that is not an object reads every key as absent, so it writes the defaults.
    const Json* ext = ler::campo(e, "ext");
    ext_v_factor = ler::numero(ler::campo(ext, "vF")).value_or(1);
    ext_h_factor = ler::numero(ler::campo(ext, "hF")).value_or(1);
    ext_dev_factor = ler::numero(ler::campo(ext, "devF")).value_or(1);
    ext_h_count = ler::contagem(ler::campo(ext, "hCount")).value_or(0);
    one_hand = ler::inteiro(ler::campo(e, "oneH")).value_or(0) != 0;
    // A rate of 0 would freeze the recoil it scales; 0 means "not set".
    auto taxa = [&](std::string_view k) {
        const float f = ler::numero(ler::campo(e, k)).value_or(1);
        return f == 0 ? 1.0f : f;
    };
    v_rt = taxa("vRt");
    h_rt = taxa("hRt");
}

std::string_view WStats::som_troca() const {
    if (!swap_sound.empty()) return swap_sound;
    return class_ == "knife"     ? "sound/weapon/common/change/wm_change_melee.wav"
           : class_ == "throw"   ? "sound/weapon/common/change/wm_change_throw.wav"
           : class_ == "handgun" ? "sound/weapon/common/change/wm_change_handgun.wav"
                                 : "sound/weapon/common/change/wm_change_assault.wav";
}

} // namespace qz::weapon
