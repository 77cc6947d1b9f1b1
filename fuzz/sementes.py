#!/usr/bin/env python3
"""Copies the fixture content's small files into the seed corpora and the map harness's data.

    fuzz/sementes.py <build>/content

Run it after the content generator changes (the qz_content target writes <build>/content):
the compressed models and clip sets, the weapon, attachment and glTF-binary models, the textures, the stage document with the breakables
catalog, the weapon catalog with the tag rules, the character catalog, the fixture map's models and textures (fuzz/dados/cena, names
with "_" for "/") and the fixture body (fuzz/dados/corpo.qzm); and images of the encodings the
textures do not use. Files above 40 KiB and repeated contents are left out of the corpora.
"""
import json
import os
import shutil
import sys

MAX = 40 * 1024


def main():
    conteudo = sys.argv[1]
    aqui = os.path.dirname(os.path.abspath(__file__))
    indice = json.load(open(os.path.join(conteudo, "indice.json")))

    def le(rel):
        with open(os.path.join(conteudo, rel), "rb") as f:
            return f.read()

    vistos = set()

    def grava(rel, dados):
        if rel.startswith("corpus/"):
            if (rel.split("/")[1], dados) in vistos:
                return
            vistos.add((rel.split("/")[1], dados))
        caminho = os.path.join(aqui, rel)
        os.makedirs(os.path.dirname(caminho), exist_ok=True)
        with open(caminho, "wb") as f:
            f.write(dados)

    def plano(nome):
        return nome.replace("/", "_").replace(":", "_")

    quebraveis = le(indice["static:game/break_objs.json"]["rel"])
    for chave, e in sorted(indice.items()):
        dados = le(e["rel"])
        if len(dados) > MAX:
            continue
        # Models and textures are indexed by their asset name, the rest by "kind:name".
        nome = chave if e["kind"] in ("mesh", "tex") else chave.partition(":")[2]
        if e["kind"] in ("mesh", "skinned"):
            grava(f"corpus/qzm/{plano(nome)}", dados)
        if e["kind"] == "mesh" and nome.startswith("mapas/"):
            grava(f"dados/cena/{plano(nome)}", dados)
        if e["kind"] == "tex":
            grava(f"corpus/imagem/{plano(nome)}", dados)
            if nome.startswith(("mapas/", "lux/")):
                grava(f"dados/cena/{plano(nome)}", dados)
        if e["kind"] == "anims":
            grava(f"corpus/anim/{e['rel'].rsplit('/', 1)[1]}", dados)
        if e["kind"] == "stage":
            grava(f"corpus/cena/{plano(nome)}", dados + b"\0" + quebraveis)
        if chave == "static:game/weapons.json":
            regras = le(indice["static:game/tagrules.json"]["rel"])
            grava("corpus/armas/catalogo", dados + b"\0" + regras)
            tabelas = le(indice["static:game/weapon_anims.json"]["rel"])
            sala = b'{"sp": "knuckle", "tag": "so_facas"}'
            missao = b'[{"type": "escape", "pos": [1, 2, 3]}, {"type": "escape", "pos": [1, 2]}]'
            grava("corpus/arsenal/partida", b"\0".join([dados, tabelas, regras, sala, missao]))
        if chave == "static:game/charas.json":
            grava("corpus/catalogos/charas.json", dados)
            armas = le(indice["static:game/weapons.json"]["rel"])
            tabelas = le(indice["static:game/weapon_anims.json"]["rel"])
            jogadores = (b'[["swat_m1", 0, {"Skin": "1502"}], ["602003", 1, {"Upper": "2102"}], '
                         b'["601001", 0, {"A": 1, "B": 2}], ["601001", 0, {"B": 2, "A": 1}], '
                         b'["ninguem", 3, null], ["601001", 9, "x"]]')
            grava("corpus/kit/partida", b"\0".join([dados, armas, tabelas, jogadores]))
        if chave == "static:game/break_objs.json":
            grava("dados/cena/static_game_break_objs.json", dados)
        if chave == "skinned:modelos/corpo.qzm:":
            grava("dados/corpo.qzm", dados)
        if e["kind"] == "weapon" or (e["kind"] == "mesh" and "Acc/" in nome) or (
                chave.startswith("static:") and chave.endswith(".glb")):
            grava(f"corpus/modelos/{plano(nome)}", dados)
    # The generated rifle without its 70,000-vertex part, small enough for a seed.
    sys.path.insert(0, os.path.join(aqui, "..", "tests", "fixtures", "content"))
    sys.dont_write_bytecode = True
    import armas  # noqa: E402
    grava("corpus/modelos/arma_ak_compacta", armas.ak(enorme=False))
    # Images in the forms the fixture textures do not take: progressive, subsampled and grey
    # JPEG, lossy WebP with and without alpha (the textures are baseline JPEG and lossless WebP).
    import encoders  # noqa: E402
    w, h = 24, 16
    px = [(x * 10, y * 15, (x + y) * 5, 255 - (x * 3 + y * 7)) for y in range(h) for x in range(w)]
    rgb = bytes(c for p in px for c in p[:3])
    rgba = bytes(c for p in px for c in p)
    for nome, opcoes in (("progressiva", ("-progressive",)), ("420", ("-sample", "2x2")),
                         ("cinza", ("-grayscale",))):
        grava(f"corpus/imagem/jpeg_{nome}.jpg", encoders.jpeg(w, h, rgb, 80, opcoes))
    opaca = bytes(c for p in px for c in p[:3] + (255,))
    grava("corpus/imagem/webp_com_perda.webp", encoders.webp(w, h, opaca, ("-q", "70")))
    grava("corpus/imagem/webp_com_perda_alfa.webp", encoders.webp(w, h, rgba, ("-q", "70", "-alpha_q", "50")))


if __name__ == "__main__":
    main()
