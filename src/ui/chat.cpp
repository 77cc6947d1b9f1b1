// The match chat in the lower left: the last lines, each fading out after 8 s, team lines
// marked, the sender in his team's colour. Main thread.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "ui/hud.h"
#include "ui/painel_desenho.h"

namespace qz::hud {
namespace {

constexpr double vida_linha = 8.6;
constexpr size_t linhas_max = 8;
constexpr Cor claro{0.9f, 0.93f, 0.97f, 1};
constexpr Cor ouro{1, 0.82f, 0.48f, 1};
constexpr Cor azul{0.5f, 0.69f, 1, 1};
constexpr Cor vermelho{1, 0.48f, 0.42f, 1};

// A line's age in seconds; one that cannot be told (stamped ahead, or not a number) is new.
double idade_linha(double agora, double at) {
    const double d = agora - at;
    return d > 0 ? d : 0.0;
}

Cor com_alfa(Cor c, float a) {
    c[3] = a;
    return c;
}

} // namespace

void Hud::chat(ui::Ui& u, const std::deque<ChatLine>& lines, bool com_base, float base) {
    using namespace desenho;
    if (!u.font) return;
    const double agora = clock::mono();
    const float D = DPR.load();
    const float b = com_base ? base : u.h - 120 * D;
    const float passo = 20.500502f * D, z = 15 * D;
    // The kept lines are those younger than their life; the newest eight of them are drawn,
    // the j-th from the bottom (1 the newest) one step higher each.
    size_t j = 0;
    for (auto it = lines.rbegin(); it != lines.rend() && j < linhas_max; ++it) {
        const double a_idade = idade_linha(agora, it->at);
        if (!(a_idade < vida_linha)) continue;
        ++j;
        const auto a = static_cast<float>(std::clamp(1 - (a_idade - 8) / 0.6, 0.0, 1.0));
        const float y = b - static_cast<float>(j) * passo + D;
        float x = 12 * D;
        auto peca = [&](std::string_view t, Cor c) {
            contorno(u, t, com_alfa(c, a), x, y, z);
            x += largura(u, t, z);
        };
        if (it->team_only) peca("[Time] ", ouro);
        if (!it->nick.empty()) {
            peca(it->nick, it->team == 1 ? azul : vermelho);
            peca(": ", claro);
        }
        peca(it->text, claro);
    }
}

} // namespace qz::hud
