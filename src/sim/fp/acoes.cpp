// The view's actions: playing an action on the arms and weapons with its sounds, shots, swings,
// magazine and shell-by-shell reloads and the extension switch.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/sat.h"
#include "content/chara.h"
#include "sim/fp/fp.h"

namespace qz::fp {
namespace {

constexpr std::array<std::string_view, 15> vocabulario = {
    "idle",     "move",   "jump",  "fire",   "fireB", "stab",  "reload", "bolt",
    "fireBolt", "change", "ready", "master", "pin",   "extOn", "extOff"};

// The action's name as a static text; none for a name outside the vocabulary (no kit maps one).
std::optional<std::string_view> acao(std::string_view n) {
    // Returns the table's own text, not `n`, so the result outlives the caller's string.
    for (std::string_view v : vocabulario)
        if (v == n) return v;
    return std::nullopt;
}

// One-shots blend in faster than looping actions.
float fade(bool once) {
    return once ? 0.04f : 0.15f;
}

// A playback speed that can end: non-positive or non-finite speeds (a reload bonus of -1 or
// less, a clip of no length scaled to the weapon's reload time) play at 1.
float segura(float v) {
    return std::isfinite(v) && v > 0.f ? v : 1.f;
}

// max(v, lo) with NaN counting as lo.
float ao_menos(float v, float lo) {
    // The comparison is false for NaN and so yields lo; std::max(v, lo) would hand the NaN back.
    return v >= lo ? v : lo;
}

anim::ClipRef procura(const Clipes& m, std::string_view n) {
    if (auto it = m.find(std::string(n)); it != m.end()) return it->second;
    return nullptr;
}

// Speed that makes a clip of duration `d` last the state's nominal length.
float casa_len(const std::map<std::string, float>& lens, std::string_view estado, float d) {
    // A 1.5 s clip with a nominal length of 1 s plays at 1.5. Differences up to 0.02 s are
    // ignored, and very short lengths on either side are not used as a ratio. "idle" and "fire"
    // keep their own pace.
    if (estado == "idle" || estado == "fire") return 1.f;
    const auto it = lens.find(std::string(estado));
    if (it == lens.end()) return 1.f;
    const float l = it->second;
    if (l > 0.1f && d > 0.05f && std::abs(l - d) > 0.02f) return d / l;
    return 1.f;
}

} // namespace

const anim::Bound& Fp::liga(const anim::ClipRef& c, const anim::Skeleton& s) {
    if (!ligados) ligados = std::make_shared<Ligados>();
    return ligados->liga(c, s);
}

// A bonus of 0.2 with a time cut of 0.25 gives 1.2 / 0.75 = 1.6. The clamp keeps the divisor at
// 0.5 or more; NaN passes through std::clamp, hence the separate test.
float Fp::velocidade_recarga() const {
    const float r = ws.type == 1 ? std::clamp(fx.recarga_tempo, 0.f, 0.5f) : 0.f;
    return segura((1.f + fx.recarga) / (1.f - (std::isnan(r) ? 0.f : r)));
}

// The extension's set may be partial: an action it lacks falls back to the plain arms.
anim::ClipRef Fp::aclip(const KitRef& kit, bool ext_on, std::string_view n) {
    if (!kit) return nullptr;
    if (ext_on && !kit->arms_ext.empty())
        if (auto c = procura(kit->arms_ext, n)) return c;
    return procura(kit->arms, n);
}

float Fp::dur(const KitRef& kit, bool ext_on, std::string_view n) {
    const auto c = aclip(kit, ext_on, n);
    return c ? c->duration : 0.f;
}

bool Fp::has(const KitRef& kit, bool ext_on, std::string_view n) {
    return aclip(kit, ext_on, n) != nullptr;
}

// Starts an action on the arms, queues its sounds and moves the weapons to match. Returns the arms
// clip's length at speed 1, so a caller that passes another `s` must divide by it. An unknown
// action or a missing clip returns 0 and leaves the running action, its sounds and the weapons
// untouched.
float Fp::play(std::string_view n0, bool o, const chara::CharaData& arms, float s) {
    const auto n = acao(n0);
    if (!n) return 0.f;
    const auto c = aclip(kit, ext_on, *n);
    if (!c) return 0.f;
    // A looping action already running is left alone, so asking for it again does not restart it;
    // a one-shot restarts each time.
    if (!o && arms_layer.current && arms_layer.current->name == *n)
        return arms_layer.current->duration;

    arms_layer.play_kept(*n, liga(c, arms.skeleton), o, fade(o), s);
    act = *n;
    once = o;
    // Sounds still waiting from the interrupted action must not be heard over the new one.
    snd_queue.clear();

    if (o && *n != "fireB") {
        const std::string_view estado = wstate(*n);
        // `kit` cannot be null from here on, because aclip() found a clip in it.
        const Kit::Sons* e = kit->som(estado);
        if (!e && estado == "fireBolt") e = kit->som("bolt");
        if (e) {
            float k = 1.f;
            // Stretches the sound times to the length actually played: a 2 s clip at speed 1.25
            // lasts 1.6 s, so against a nominal 3.2 s k is 0.5 and a sound set at 1 s comes 0.5 s
            // from now. Shots and stabs keep their times.
            if (*n != "fire" && *n != "stab" && e->first > 0.1f)
                k = (c->duration / std::max(std::abs(s), 0.001f)) / e->first;
            for (const auto& [t, som] : e->second)
                snd_queue.emplace_back(now + k * t, som);
        }
    }

    std::string_view w = wstate(*n);
    if (w == "fireBolt" && !kit->weapon.contains("fireBolt")) w = "bolt";
    // The weapon does not follow `s`: its speed is the bonus chosen here times the length ratio
    // from casa_len(). The reload and master formulas must match those in reload(), or arms and
    // weapon drift apart.
    float v = 1.f;
    if (*n == "reload")
        v = velocidade_recarga();
    else if (*n == "master")
        v = segura((1.f + fx.recarga) * 1.25f);
    else if (*n == "change")
        v = segura(1.f + fx.troca);
    // "fireB" is the left hand's shot, so the right weapon rests; the block for the left weapon
    // below does the reverse.
    if (ws.dual_left && *n == "fireB") w = "idle";
    const bool r = o && w != "idle";

    if (kit->weapon_skel && !kit->weapon.empty()) {
        anim::ClipRef wc = procura(kit->weapon, w);
        if (!wc) {
            w = "idle";
            wc = procura(kit->weapon, w);
        }
        const bool mesmo = weapon_layer.current && weapon_layer.current->name == w && !r;
        if (wc && !mesmo) {
            v *= casa_len(kit->weapon_len, w, wc->duration);
            weapon_layer.play_kept(w, liga(wc, *kit->weapon_skel), r, fade(r), v);
        }
    }

    if (ws.dual_left) {
        const std::string_view t = *n == "fire" ? "idle" : *n == "fireB" ? "fire" : wstate(*n);
        lwplay(t, o && wstate(*n) != "idle");
    }
    return c->duration;
}

void Fp::lwplay(std::string_view t, bool o) {
    if (!kit || !kit->left_skel || kit->left_weapon.empty()) return;
    anim::ClipRef c = procura(kit->left_weapon, t);
    if (!c) {
        t = "idle";
        c = procura(kit->left_weapon, t);
    }
    if (!c) return;
    if (!o && lweapon_layer.current && lweapon_layer.current->name == t) return;
    // Only the nominal length sets the left weapon's speed; the reload and switch bonuses do not
    // enter here.
    const float v = casa_len(kit->left_len, t, c->duration);
    lweapon_layer.play_kept(t, liga(c, *kit->left_skel), o, fade(o), v);
}

// The left arm restarts with no blend, and the left weapon follows it. If the kit has no left-arm
// clip for `m`, both fall back to idle.
void Fp::left_play(std::string_view m, bool o, const chara::CharaData& arms) {
    if (!kit) return;
    anim::ClipRef c = procura(kit->left_arms, m);
    if (!c) {
        m = "idle";
        c = procura(kit->left_arms, m);
    }
    if (!c) return;
    if (!o && left_layer.current && left_layer.current->name == m) return;
    left_layer.stop();
    left_layer.play_kept(m, liga(c, arms.skeleton), o, 0.f, 1.f);
    lwplay(m == "fire" ? "fire" : "idle", o);
}

// True only when a shot was fired. False also covers a wait, an empty magazine and a shell reload
// broken off by working the pump.
bool Fp::shoot(const chara::CharaData& arms) {
    if (shell_active && ammo > 0) {
        shell_active = false;
        busy = 0;
        // A pump readied for loading has to be closed first, so this press only plays the bolt.
        // Otherwise the reload ends here and the shot may go off in the same call.
        if (ready_done && ws.pump && has(kit, ext_on, "bolt")) {
            ready_done = false;
            const float d = play("bolt", true, arms, 1.f);
            next_fire = std::max(next_fire, now + d);
            return false;
        }
        play("idle", false, arms, 1.f);
    }
    if (busy > 0 || now < next_fire) return false;
    // Remembers whether the trigger was already held before this call, which the spacing of
    // automatic fire below depends on.
    const bool prev = held;
    held = true;
    if (ammo == 0) {
        // With no reserve left the dry click repeats at most about every 0.3 s; reload() then
        // returns without doing anything.
        if (reserve == 0 && now > dry_next) {
            dry_click = true;
            dry_next = now + 0.3f;
        }
        reload(arms);
        return false;
    }

    const float i = ao_menos(interval + itens::tfx("WeaponFireSpeed"), 0.01f);
    const bool duas = ws.dual_left && ws.dual_smg;
    shots = duas ? 2 : 1;
    ammo = menos(ammo, shots);
    // Held automatic fire counts from the time the shot was due, so late frames do not slow it:
    // due at 5.00 and fired at 5.03 with i = 0.1, the next is due at about 5.117, not 5.147. A
    // delay of i or more counts from now, so missed shots are not made up.
    const float base = auto_ && prev && (now - next_fire) < i ? next_fire : now;
    next_fire = base + i + (auto_ ? 0.016666668f : 0.f);

    float d = 0;
    if (duas) {
        d = play("fire", true, arms, 1.f);
        left_play("fire", true, arms);
    } else if (ws.dual_left && ws.class_id != 38) {
        // The hands take turns, left first while alt_hand is false. left_play() returns no length,
        // so the right arm's "fire" clip supplies it.
        const bool antes = alt_hand;
        alt_hand = !alt_hand;
        if (!antes) {
            left_play("fire", true, arms);
            d = dur(kit, ext_on, "fire");
        } else {
            d = play("fire", true, arms, 1.f);
        }
    } else {
        d = play("fire", true, arms, 1.f);
    }

    // The last round skips the bolt; empty_check falls at the end of the shot or after 0.4 s,
    // whichever is sooner.
    if (ammo == 0) {
        empty_check = d > 0 ? now + std::min(d, 0.4f) : now + 0.3f;
        return true;
    }
    if ((kit && kit->no_fire_bolt) || !(ws.cycles || ws.pump)) return true;
    const float d2 = d > 0 ? d : 0.3f;
    bolt_clip = has(kit, ext_on, "fireBolt") ? "fireBolt" : "bolt";
    const float l = has(kit, ext_on, bolt_clip) ? dur(kit, ext_on, bolt_clip)
                    : ws.load_bullet_time > 0   ? ws.load_bullet_time
                                                : 1.f;
    // The next shot waits for both the shot and the bolt: 0.5 s and 0.8 s hold it for at least 1.3
    // s. bolt_in is the delay before bolt_clip is due.
    next_fire = std::max(next_fire, now + d2 + l);
    bolt_in = d2;
    return true;
}

void Fp::reload(const chara::CharaData& arms) {
    if (ws.melee || ws.class_ == "throw") return;
    if (busy > 0 || ammo >= mag || reserve == 0 || now < ready_at) return;
    reload_started = true;
    if (ws.shell_reload) {
        shell_reload(arms, true);
        return;
    }
    if (ws.dual_left) left_layer.stop();
    // The master reload needs its clip on the arms and, when the weapon has a skeleton, on the
    // weapon too; otherwise the weapon would fall back to idle while the arms reload.
    const bool mestre =
        kit && kit->from_tables && (!kit->weapon_skel || kit->weapon.contains("master")) &&
        has(kit, ext_on, "master") && itens::mestre(fx.boina, fx.mascara, ws.class_id);
    const std::string_view clip = mestre ? "master" : "reload";
    float v = mestre ? segura((1.f + fx.recarga) * 1.25f) : velocidade_recarga();
    // Scaled to the weapon's reload time only by a clip that has a length: a clip of none
    // would give speed 0 and a reload that never ends.
    const float d0 = dur(kit, ext_on, clip);
    // A 3 s clip, a 2 s reload time and a bonus speed of 1.2 give 1.8, so the reload lasts 3 / 1.8
    // = 1.67 s, the same as 2 / 1.2.
    if (ws.reload_time > 0 && d0 > 0) v = segura(v * d0 / ws.reload_time);
    const float d = play(clip, true, arms, v);
    // Cancels the bolt still due from the last shot.
    bolt_in = -1;
    busy = (d > 0 ? d : 2.5f) / v;
    tp_clip = kit && !kit->class_dir.empty()
                  ? fmt::format("{}/{}/Up_Reload.q8a", kit->class_dir, kit->variant_dir)
                  : fmt::format("{}/{}/Up_Reload.q8a", ws.class_, ws.anim_set);
}

// Each call plays one step: the optional "ready", then one shell at a time, until the magazine is
// full or the reserve is gone and the closing branch works the pump or returns to idle. `starting`
// is true just for the first step, so "ready" plays once.
void Fp::shell_reload(const chara::CharaData& arms, bool starting) {
    if (ammo >= mag || reserve == 0) {
        shell_active = false;
        busy = 0;
        if ((shell_from_empty || (ws.mag_ready && ready_done)) && ws.pump &&
            has(kit, ext_on, "bolt")) {
            const float d = play("bolt", true, arms, 1.f);
            next_fire = now + d;
        } else {
            play("idle", false, arms, 1.f);
        }
        ready_done = false;
        return;
    }
    shell_active = true;
    if (starting) {
        // Noted now because ammo is no longer zero by the time the closing branch needs to know.
        shell_from_empty = ammo == 0;
        if (ws.mag_ready && has(kit, ext_on, "ready")) {
            const float d = play("ready", true, arms, 1.f);
            busy = d > 0 ? d : 0.3f;
            // Tells the two kinds of step apart: the "ready" step brings no shell, a "reload" step
            // does.
            shell_loading = false;
            ready_done = true;
            return;
        }
    }
    const float w = velocidade_recarga();
    const float rt = ws.reload_time;
    if (rt > 0 && std::isfinite(rt)) {
        const float d0 = dur(kit, ext_on, "reload");
        play("reload", true, arms, d0 > 0 ? segura(w * d0 / rt) : w);
        // The step's length comes from the weapon, not the clip: 0.6 s at speed 1.2 is 0.5 s per
        // shell.
        busy = rt / w;
    } else {
        const float d = play("reload", true, arms, w);
        busy = (d > 0 ? d : 0.5f) / w;
    }
    shell_loading = true;
}

bool Fp::melee(const chara::CharaData& arms, bool heavy) {
    if (now < next_fire) return false;
    next_fire = now + (heavy ? ao_menos(ws.delay2, 0.01f) : ws.delay);
    heavy_melee = heavy;
    const bool antes = alt_hand;
    alt_hand = !alt_hand;
    if (heavy) {
        play(has(kit, ext_on, "stab") ? "stab" : "fire", true, arms, 1.f);
        tp_clip = "knife/Common/Up_AttackStab.q8a";
        return true;
    }
    const bool b = antes && ws.dual_left && has(kit, ext_on, "fireB");
    const float d = play(b ? "fireB" : "fire", true, arms, 1.f);
    tp_clip = "knife/Common/Up_Attack.q8a";
    // A light attack holds the next one until the longest of its delay, its clip and the kit's
    // stab_len has passed: 0.5, 0.8 and 0.6 s give 0.8 s. A heavy one waits for delay2 alone.
    const float m = std::max({d, kit ? kit->stab_len : 0.f, 0.f});
    if (m > 0) next_fire = std::max(next_fire, now + m);
    return true;
}

void Fp::toggle_ext(const chara::CharaData& arms) {
    if (!ws.ext || busy > 0 || now < next_fire) return;
    // Flipped before play(), so the clip is looked up in the set being switched to.
    ext_on = !ext_on;
    arms_layer.stop();
    weapon_layer.stop();
    // play() changes nothing when the clip is missing, so the view is put on idle beforehand.
    act = "idle";
    once = false;
    const float d = play(ext_on ? "extOn" : "extOff", true, arms, 1.f);
    next_fire = now + (d > 0 ? d : 0.4f);
    // The attachment's own ammunition is filled on the first switch only; later switches keep what
    // is left.
    if (ws.ext->sub && !ext_loaded) {
        ext_loaded = 1;
        ext_mag = ws.ext->sub->mag;
        ext_reserve = ws.ext->sub->reserve;
    }
}

} // namespace qz::fp
