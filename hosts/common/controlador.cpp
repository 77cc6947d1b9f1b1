/*
 * Takes one match from set-up to teardown: ajusta builds the framebuffer and starts the core once,
 * quadro drives it, and termina releases everything for good. Once acabou_ is set, no later layout
 * can start the core again. Audio notices do not act at once but go through fila_, so their
 * actions wait until the host calls roda.
 */
#include "controlador.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fbo.h"

namespace qz::host {

void Fila::depois(double quando, std::function<void()> f) {
    tarefas_.push_back({quando, std::move(f)});
}

// Order is that of queueing, not of due time: tasks queued for 2, 5 and 1 with agora 3 run as 2,
// then 1, and 5 stays.
void Fila::roda(double agora) {
    // A task may queue more: take the due ones out first, one at a time, in order.
    for (;;) {
        auto it =
            std::ranges::find_if(tarefas_, [&](const Tarefa& t) { return t.quando <= agora; });
        if (it == tarefas_.end()) return;
        // Moved out and erased before the call, because f may call depois and reallocate tarefas_,
        // which would invalidate the iterator.
        auto f = std::move(it->f);
        tarefas_.erase(it);
        f();
    }
}

// nucleo and vista are kept by reference, so both must outlive the controller.
Controlador::Controlador(const Nucleo& nucleo, Vista& vista, std::filesystem::path dados)
    : nucleo_(nucleo), vista_(vista), dados_(std::move(dados)),
      vivo_(std::make_shared<Controlador*>(this)) {}

Controlador::~Controlador() = default;

void Controlador::registra(const std::string& texto) {
    anota(dados_, std::string(tag) + texto);
}

void Controlador::aparece() {
    ajusta();
}

void Controlador::layout() {
    if (rodando_) ajusta();
}

void Controlador::ajusta() {
    if (acabou_ || !vista_.tem_janela()) return;
    const Tamanho t = vista_.tamanho();
    if (t == tam_) return;
    // Written this way to turn away NaN too; tam_ stays as it was, so the first real size still
    // counts as a change.
    if (!(t.w > 0)) return;
    tam_ = t;
    escala_ = vista_.escala();

    // The context is made once and kept across size changes; version 2 is tried only when 3 fails.
    if (!gl_) gl_ = vista_.cria_contexto(3) || vista_.cria_contexto(2);
    if (!gl_ || !vista_.torna_atual()) {
        termina();
        return;
    }

    // The order matters: this binds the colour renderbuffer, aloca_cor gives storage to whatever
    // is bound, and qz_fbo_fim reads the size back from it.
    qz_fbo_inicio();
    if (!vista_.aloca_cor()) {
        // A running match keeps drawing into the previous storage.
        if (!rodando_) termina();
        return;
    }
    int32_t w = 0, h = 0;
    fbo_ = qz_fbo_fim(&w, &h);
    if (fbo_ == 0) {
        termina();
        return;
    }
    px_w_ = w;
    px_h_ = h;
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    const auto fe = static_cast<float>(escala_);
    if (rodando_) {
        nucleo_.resize(fw, fh, fe);
        return;
    }

    const std::string dir = dados_.string();
    const std::string contrato = (dados_ / contrato_nome).string();
    if (nucleo_.start(dir.c_str(), contrato.c_str(), fw, fh, fe) != 1) {
        termina();
        return;
    }
    // Set only after a successful start, so termina never stops a core that did not start.
    rodando_ = true;
    som_ativo("inicio");
    std::weak_ptr<Controlador*> fraco = vivo_;
    fila_.depois(vista_.agora() + 1.0, [fraco] {
        if (auto j = fraco.lock(); j && (*j)->rodando_) (*j)->som_ativo("+1s");
    });
    interacao_ = true;
    mov_ = true;
    vista_.movimento_liga(true);
    link_ = true;
    link_pausado_ = false;
}

void Controlador::quadro(double carimbo) {
    if (!link_ativo()) return;

    if (auto m = vista_.movimento()) {
        if (auto o = vista_.orientacao()) {
            // Turns device axes into screen axes, with the sign set by the landscape side. For
            // paisagem_direita, rotation (1, 2, 3) is sent as (-2, 1, 3) and gravity (1, 2, 3) as
            // (2, -1, -3).
            const double b = *o == Orientacao::paisagem_direita ? 1.0 : -1.0;
            const auto f = [](double v) { return static_cast<float>(v); };
            nucleo_.gyro(f(-b * m->rot[1]), f(b * m->rot[0]), f(m->rot[2]), f(b * m->grav[1]),
                         f(-b * m->grav[0]), f(-m->grav[2]));
        }
    }

    // A zero ultimo_ means there is no earlier tick to measure from, so a nominal step is used.
    // Otherwise stamps 9.0 and 10.0 give 1.0, cut to 0.25.
    float dt = 1.0f / 60.0f;
    if (ultimo_ != 0) {
        const double d = carimbo - ultimo_;
        // No lower bound: the core clamps a negative or odd step itself.
        dt = static_cast<float>(d > dt_max ? dt_max : d);
    }
    ultimo_ = carimbo;

    ++quadros_;
    if (quadros_ % vigia_quadros == 0) som_confere("vigia 3s");

    if (!nucleo_.frame(fbo_, dt)) {
        termina();
        return;
    }
    qz_fbo_mostra();
    if (gl_) vista_.apresenta();
}

void Controlador::sai() {
    if (!rodando_) return;
    // Ticks stop before the core pauses, and the GL wait comes last, once no new frame can be
    // drawn.
    link_pausado_ = true;
    nucleo_.pause(1);
    qz_fbo_termina();
}

void Controlador::entra() {
    if (!rodando_) return;
    nucleo_.pause(0);
    som_ativo("volta do fundo");
    // Forgets the last stamp so the time spent in the background does not count as a frame step.
    ultimo_ = 0;
    link_pausado_ = false;
}

void Controlador::toque(int32_t fase, uint64_t id, double x, double y) {
    if (!interacao_) return;
    nucleo_.touch(fase, id, static_cast<float>(x * escala_), static_cast<float>(y * escala_));
}

void Controlador::som_ativo(const std::string& motivo) {
    const std::optional<ErroSom> erro = vista_.som_ativa();
    registra("audio " + motivo + " " + som_estado(vista_.som(), erro));
    nucleo_.audio_reset();
}

void Controlador::som_confere(const std::string& motivo) {
    const Som s = vista_.som();
    // Only the lowest bit is tested: options 1 or 3 pass, 2 does not.
    if (s.categoria == "Playback" && (s.opcoes & 1) != 0) return;
    registra("audio categoria trocada (" + motivo + ") " + som_estado(s));
    som_ativo("reafirma");
}

void Controlador::som_volta(const Aviso& a) {
    std::weak_ptr<Controlador*> fraco = vivo_;
    const auto se_roda = [fraco](auto acao) {
        return [fraco, acao] {
            if (auto j = fraco.lock(); j && (*j)->rodando_) acao(**j);
        };
    };
    std::function<void()> acao;
    switch (a.tipo) {
    case Aviso::interrupcao:
        // Value 1 only logs, even when no match is running; another value, or none, reactivates
        // the audio.
        if (a.valor == 1) {
            acao = [fraco] {
                if (auto j = fraco.lock())
                    (*j)->registra("audio interrompido " + som_estado((*j)->vista_.som()));
            };
        } else {
            acao = se_roda([n = a.nome](Controlador& j) { j.som_ativo(n); });
        }
        break;
    case Aviso::rota:
        if (a.valor == 3)
            acao = se_roda([](Controlador& j) { j.som_confere("categoryChange"); });
        else if (a.valor == 1 || a.valor == 2)
            acao = se_roda([n = a.nome](Controlador& j) { j.som_ativo(n); });
        break;
    case Aviso::reinicio:
    case Aviso::outro:
        acao = se_roda([n = a.nome](Controlador& j) { j.som_ativo(n); });
        break;
    }
    // Route reasons other than 1, 2 and 3 leave acao empty, and nothing is queued.
    if (acao) fila_.depois(vista_.agora(), std::move(acao));
}

void Controlador::termina() {
    if (acabou_) return;
    acabou_ = true;
    link_ = false;
    link_pausado_ = false;
    if (mov_) vista_.movimento_liga(false);
    mov_ = false;
    interacao_ = false;
    if (rodando_) {
        registra("audio fim " + som_estado(vista_.som()));
        // The core stops while the framebuffer and context still exist; the GL objects go next,
        // since deleting them needs the context.
        nucleo_.stop();
    }
    rodando_ = false;
    if (gl_) qz_fbo_libera();
    vista_.solta_contexto();
    gl_ = false;
    fbo_ = 0;
    // Moved out of the member and called last, when everything is already released.
    if (auto f = std::exchange(fim, nullptr)) f();
}

} // namespace qz::host
