#!/usr/bin/env python3
"""The layer check (scripts/camadas.py) over a small tree of three modules, one include at a time,
and over the repository itself.

The tree: base (base/a.cpp with its header base/a.h, and base/b.h declared), net using base
(net/c.cpp, net/c.h), app using net (app/d.cpp, app/d.h); base/privado.h belongs to no module.
"""
import importlib.util
import os
import tempfile
import unittest

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.normpath(os.path.join(AQUI, ".."))

spec = importlib.util.spec_from_file_location("camadas", os.path.join(RAIZ, "scripts", "camadas.py"))
camadas = importlib.util.module_from_spec(spec)
spec.loader.exec_module(camadas)

DECLARACOES = """\
# Layers, lowest first.
qz_module(base SOURCES base/a.cpp HEADERS base/b.h DEPS fmt::fmt)
qz_module(net SOURCES net/c.cpp
  DEPS qz_base Boost::headers)  # a comment ( with a parenthesis
qz_module(app SOURCES app/d.cpp DEPS qz_net)
"""

ARQUIVOS = ["base/a.cpp", "base/a.h", "base/b.h", "net/c.cpp", "net/c.h", "app/d.cpp", "app/d.h"]


def arvore(raiz, extra=None, declaracoes=DECLARACOES):
    """Writes the tree under `raiz`/src; `extra` is (file, text) appended to that file."""
    src = os.path.join(raiz, "src")
    for rel in ARQUIVOS + ["base/privado.h"]:
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "w") as f:
            f.write("#pragma once\n" if rel.endswith(".h") else "#include <vector>\n")
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(declaracoes)
    if extra:
        with open(os.path.join(src, extra[0]), "a") as f:
            f.write(extra[1])


class Camadas(unittest.TestCase):
    def faltas(self, extra=None, declaracoes=DECLARACOES, sem_privado=True):
        with tempfile.TemporaryDirectory() as d:
            arvore(d, extra, declaracoes)
            if sem_privado:
                os.remove(os.path.join(d, "src", "base", "privado.h"))
            return camadas.confere(d)

    def test_includes(self):
        # (file, include line, a fault naming this, or None for none)
        casos = [
            ("base/a.cpp", '#include "../app/d.h"', "sobe para fora"),
            ("base/a.cpp", '#include "../base/b.h"', "sobe para fora"),
            ("base/a.cpp", '#include "app/d.h"', "do modulo app, que base nao usa"),
            ("base/a.cpp", "#include <net/c.h>", "do modulo net, que base nao usa"),
            ("base/b.h", '#include "net/c.h"', "do modulo net, que base nao usa"),
            ("net/c.h", '#include "app/d.h"', "do modulo app, que net nao usa"),
            ("base/a.cpp", '#include "b.h"', None),
            ("base/a.cpp", '#include "base/b.h"', None),
            ("net/c.cpp", '#include "base/a.h"', None),
            ("net/c.cpp", "#include <base/a.h>", None),
            ("app/d.cpp", '#include "base/b.h"', None),  # through net
            ("app/d.cpp", '#include "d.h"', None),
            ("app/d.cpp", '#include "fmt/format.h"', None),  # not a header of src/
            ("app/d.cpp", "#include <boost/asio.hpp>", None),
        ]
        for arq, linha, motivo in casos:
            with self.subTest(arq=arq, linha=linha):
                faltas = self.faltas((arq, linha + "\n"))
                if motivo is None:
                    self.assertEqual(faltas, [])
                else:
                    self.assertEqual(len(faltas), 1, faltas)
                    self.assertTrue(faltas[0].startswith(f"src/{arq}:2: {linha}: "), faltas)
                    self.assertIn(motivo, faltas[0])

    def test_same_folder_header_of_no_module(self):
        faltas = self.faltas(("base/a.cpp", '#include "privado.h"\n'), sem_privado=False)
        self.assertEqual(len(faltas), 2, faltas)
        self.assertEqual(faltas[0], 'src/base/a.cpp:2: #include "privado.h": '
                                    "src/base/privado.h e' de nenhum modulo")
        self.assertTrue(faltas[1].startswith("src/base/privado.h:1: cabecalho de nenhum modulo"))

    def test_declaring_the_header_admits_it(self):
        declaracoes = DECLARACOES.replace("HEADERS base/b.h", "HEADERS base/b.h base/privado.h")
        self.assertEqual(self.faltas(("net/c.cpp", '#include "base/privado.h"\n'), declaracoes,
                                     sem_privado=False), [])

    def test_source_of_no_module(self):
        faltas = self.faltas(declaracoes=DECLARACOES.replace(" SOURCES net/c.cpp", ""))
        self.assertTrue(any(f.startswith("src/net/c.cpp:1: fonte de nenhum modulo") for f in faltas),
                        faltas)

    def test_declared_header_must_exist(self):
        with self.assertRaises(camadas.Falha):
            self.faltas(declaracoes=DECLARACOES.replace("base/b.h", "base/nao.h"))

    def test_repository_passes(self):
        self.assertEqual(camadas.confere(RAIZ), [])


if __name__ == "__main__":
    unittest.main()
