// The sound output as a test drives it: the opener seam of the sound system hands the mixer's
// callback to a stream that the test pumps by hand, on its own thread, one buffer at a time.
// Also points the log at a folder of its own, so that a test reads the lines it caused.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "media/audio.h"
#include "support/tmpdir.h"

namespace qz::test {

class SaidaManual {
  public:
    SaidaManual() {
        log_arquivo(dir.path());
        instala();
    }
    ~SaidaManual() { audio::set_abridor({}); }
    SaidaManual(const SaidaManual&) = delete;
    SaidaManual& operator=(const SaidaManual&) = delete;

    // Makes the next openings give a hand-pumped stream again (after a test put in another).
    void instala() {
        audio::set_abridor([this](som::Chamada c) -> Res<std::unique_ptr<som::Fluxo>> {
            ++aberturas;
            if (!erro.empty()) return err(erro);
            auto s = std::make_unique<Fluxo>();
            s->cb = std::make_shared<som::Chamada>(std::move(c));
            cb_ = s->cb;
            return s;
        });
    }

    // One callback of the newest stream into `b`; false when that stream was dropped.
    bool bombeia(std::vector<float>& b) {
        auto c = cb_.lock();
        if (!c) return false;
        (*c)(b);
        return true;
    }
    // `n` callbacks of one full buffer each.
    bool bombeia(int n) {
        std::vector<float> b(size_t{audio::QUADROS} * 2);
        for (int i = 0; i < n; ++i)
            if (!bombeia(b)) return false;
        return true;
    }

    std::string log() const { return read_file(dir / "jogo.log"); }

    std::string erro; // when set, openings fail with this text
    int aberturas = 0;
    TmpDir dir;

  private:
    struct Fluxo final : som::Fluxo {
        std::shared_ptr<som::Chamada> cb;
    };
    std::weak_ptr<som::Chamada> cb_;
};

} // namespace qz::test
