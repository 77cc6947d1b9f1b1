#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/lista.h"
#include "base/log.h"
#include "support/tmpdir.h"

using namespace qz;
using test::read_file;

// Each test runs in its own process under CTest, so the process-wide log state starts empty.

TEST(Log, BeforeStartGoesToStandardErrorOnly) {
    test::TmpDir d;
    testing::internal::CaptureStderr();
    log("antes: {}", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "antes: 1\n");
    EXPECT_FALSE(test::exists(d / "jogo.log"));
}

TEST(Log, SecondStartTruncatesAndSwapsFile) {
    test::TmpDir a, b;
    log_arquivo(a.path());
    log("um");
    log("");
    EXPECT_EQ(read_file(a / "jogo.log"), "um\n\n");
    log_arquivo(a.path());
    log("dois");
    EXPECT_EQ(read_file(a / "jogo.log"), "dois\n");
    log_arquivo(b.path());
    log("tres");
    EXPECT_EQ(read_file(a / "jogo.log"), "dois\n");
    EXPECT_EQ(read_file(b / "jogo.log"), "tres\n");
}

TEST(Log, OpenFailureKeepsPreviousFile) {
    test::TmpDir a;
    log_arquivo(a.path());
    log_arquivo(a / "nao/existe");
    log("ainda");
    EXPECT_EQ(read_file(a / "jogo.log"), "ainda\n");
}

// A fatal error on a worker thread, by our `fatal` and by an uncaught exception, leaves a
// "PANIC " line in jogo.log and then the default report.
TEST(LogDeathTest, FatalOnWorkerThreadIsLogged) {
    struct Case {
        const char* name;
        void (*body)();
        const char* expect;
    };
    const Case cases[] = {
        {"fatal", [] { fatal("carga falhou"); }, "carga falhou"},
        {"exception", [] { throw std::runtime_error("json quebrado"); },
         "uncaught exception: json quebrado"},
    };
    for (const auto& c : cases) {
        test::TmpDir d;
        EXPECT_DEATH(
            {
                log_arquivo(d.path());
                std::thread(c.body).join();
            },
            "PANIC")
            << c.name;
        std::string got = read_file(d / "jogo.log");
        EXPECT_TRUE(got.starts_with("PANIC ")) << c.name << ": " << got;
        EXPECT_NE(got.find(c.expect), std::string::npos) << c.name << ": " << got;
    }
}

// Lists in the log lines' notation, and nothing from outside can break the line.
TEST(Log, ListNotation) {
    EXPECT_EQ(lista(std::vector<char>{'p', 't'}), "['p', 't']");
    EXPECT_EQ(lista(std::vector<uint32_t>{2, 3, 5}), "[2, 3, 5]");
    EXPECT_EQ(lista(std::vector<std::string>{"a", "b\"c"}), R"(["a", "b\"c"])");
    EXPECT_EQ(lista(std::vector<std::string>{"x\ny"}), R"(["x\\x0ay"])");
    EXPECT_EQ(lista(std::vector<char>{'\n', '\''}), R"(['\x0a', '\x27'])");
    EXPECT_EQ(lista(std::vector<int>{}), "[]");
}
