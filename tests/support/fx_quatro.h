// A four-layer effect that uses most of what a particle layer can do (cone, sphere, ring and
// disc emission; camera-facing, trail and flat shapes; sequences, gravity, wander, tables, spin),
// every layer holding 64 particles once warm: the effects golden test and benchmark share it.
#pragma once
#include <string_view>

namespace qz::test {

inline constexpr std::string_view FX_QUATRO_NOME = "quatro";

// An effects.json with the effect and its four textures.
inline constexpr std::string_view FX_QUATRO = R"({
  "tex": {
    "fogo": {"file": "fogo.png", "w": 256, "h": 64},
    "faisca": {"file": "faisca.png", "w": 32, "h": 32, "noAlpha": true},
    "fumo": {"file": "fumo.png", "w": 64, "h": 64},
    "linha": {"file": "linha.png", "w": 16, "h": 64}
  },
  "effects": {
    "quatro": {
      "layers": [
        {"tex": "fogo", "seq": {"w": 64, "h": 64, "count": 4, "interval": 0.08, "style": 1},
         "info": {"type": -1, "maxCount": 64, "initCount": 64, "emitCount": 8,
                  "emitInterval": 0.05, "objLife": 0.6, "emitType": 0, "emitAngle": 25,
                  "edx": 0, "edy": 1, "edz": 0.2, "pf0": 1, "pi0": 1.5, "posInitRnd": 0.4,
                  "sf0": 2, "sk0": 1.2, "scaleInitRnd": 0.3, "rotFunc": 1, "rotInit": 2,
                  "rotRnd": 1, "rgbFunc": 1, "rgbInit": 4227327, "alphaFunc": 3,
                  "smx": 0.5, "smy": 0.5}},
        {"tex": "faisca", "blend": [1, 0, 2],
         "info": {"type": 2, "maxCount": 64, "initCount": 64, "emitCount": 16,
                  "emitInterval": 0, "objLife": 0.4, "emitType": 1, "massMin": 0.2,
                  "massMax": 0.6, "posStyle": 16, "pf0": 1, "pi0": 6, "billboard": 0.5,
                  "si0": 1, "smx": 0.05, "smy": 0.3, "rgbFunc": 5, "colorStyle": 3,
                  "rT": {"v": [255, 255, 200]}, "gT": {"v": [255, 160, 40]},
                  "bT": {"v": [200, 60, 0]}, "alphaFunc": 5,
                  "aT": {"v": [255, 255, 0], "t": [0, 0.5, 1]}}},
        {"tex": "fumo",
         "info": {"type": 5, "maxCount": 64, "initCount": 64, "emitCount": 4,
                  "emitInterval": 0.02, "objLife": 1.0, "emitType": 2, "emitAngle": 40,
                  "edx": 1, "edy": 0, "edz": 0, "ux": 0, "uy": 1, "uz": 0, "pf0": 2, "pk0": 3,
                  "sf0": 5, "st0": {"v": [0.2, 1, 1.6]}, "scaleStyle": 2, "smx": 0.4,
                  "alphaFunc": 2}},
        {"tex": "linha", "seq": {"w": 16, "h": 16, "count": 4, "style": 12}, "start": 0.1,
         "info": {"type": 4, "maxCount": 64, "initCount": 64, "emitCount": 64,
                  "emitInterval": 0.1, "objLife": 0.5, "emitType": 4, "emitAngle": 0.3,
                  "uy": 1, "posStyle": 5, "posRndInterval": 0.05, "prx": 0.02, "pry": 0.02,
                  "prz": 0.02, "pf1": 1, "pi1": 4, "posMin": 0, "posMax": 2, "si0": 1,
                  "smx": 0.03, "alphaFunc": 1, "alphaInit": 180}}
      ]
    }
  }
})";

} // namespace qz::test
