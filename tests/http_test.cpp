/*
 * Drives the HTTP client against Web, a fixture that serves bodies, injects faults by path and
 * records requests. A test normally registers its content first, makes an Agent, asks for a URL,
 * then checks both the result and what the fixture saw. An HTTP status such as 404 is a successful
 * result, while errors are kept for refused input, TLS, redirect, body and transport failures.
 * Tests use pede instead of get where they need the error's status and text apart. Settings that
 * come from environment variables are changed before the Agent under test is built.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/http.h"
#include "support/web.h"

using namespace qz;
using test::Fault;
using test::Web;

namespace {
std::string texto(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
} // namespace

// A path must start with a slash and may hold no "@", backslash, space or control character, and a
// host may not bring its own slash, port or user part. Accepted text is joined unchanged: "%2F"
// and "+" stay as written.
TEST(Http, AddressIsBuiltOrRefused) {
    struct Case {
        // Views rather than C strings, so that a case can hold a NUL: ("/x\0y", 4) keeps its four
        // bytes, where a C string would end after "/x".
        std::string_view host, pq;
        const char* want; // nullptr: refused
    };
    const Case cases[] = {
        {"a.qz.test", "/static/x.json", "https://a.qz.test/static/x.json"},
        {"a.qz.test", "/static/x.json?x=1", "https://a.qz.test/static/x.json?x=1"},
        {"a.qz.test", "/a/mesh/0123456789abcdef?path=W%2Fa+b.png&v=1&f=2",
         "https://a.qz.test/a/mesh/0123456789abcdef?path=W%2Fa+b.png&v=1&f=2"},
        {"a.qz.test", "static/x.json", nullptr},
        {"a.qz.test", "", nullptr},
        {"a.qz.test", "/x@evil.test/", nullptr},
        {"a.qz.test", "/x\\y", nullptr},
        {"a.qz.test", "/x\ny", nullptr},
        {"a.qz.test", "/x\ty", nullptr},
        {"a.qz.test", "/x\x7fy", nullptr},
        {"a.qz.test", std::string_view("/x\0y", 4), nullptr},
        {"a.qz.test", "/x y", nullptr},
        {"", "/x", nullptr},
        {"evil.test/", "/x", nullptr},
        {"evil.test:80", "/x", nullptr},
        {"user@evil.test", "/x", nullptr},
    };
    for (const auto& c : cases) {
        auto r = http::endereco(c.host, c.pq);
        if (c.want) {
            // Must stop the test on failure, because the next line dereferences r.
            ASSERT_TRUE(r) << c.pq << ": " << r.error();
            EXPECT_EQ(*r, c.want);
        } else {
            EXPECT_FALSE(r) << c.host << c.pq << " -> " << r.value_or("");
        }
    }
}

TEST(Http, GetsBodyEtagAndAnyStatus) {
    Web web;
    web.put("/static/a.txt", "corpo");
    http::Agent ag;
    auto r = ag.get(web.url("/static/a.txt"), {"X-Teste: 1"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(texto(r->body), "corpo");
    ASSERT_TRUE(r->etag);
    // The tag keeps its surrounding quotes.
    EXPECT_EQ(r->etag->front(), '"');
    EXPECT_EQ(r->url, web.url("/static/a.txt"));
    EXPECT_FALSE(r->redirected_from);

    auto nf = ag.get(web.url("/static/nada.txt"));
    ASSERT_TRUE(nf) << nf.error();
    EXPECT_EQ(nf->status, 404);
    EXPECT_EQ(http::status_texto(*nf), web.url("/static/nada.txt") + ": status code 404");

    auto ps = web.pedidos();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].header("user-agent"), "QZMobileNativo/0.1");
    EXPECT_EQ(ps[0].header("x-teste"), "1");
}

TEST(Http, FollowsHttpsRedirectsOnly) {
    Web web;
    // A second host lets its requests be counted apart from those of the redirecting one.
    std::string other = web.novo_host();
    web.put_em(other, "/b", "destino");
    web.fault("/a", Fault::redirect("https://" + other + "/b"));
    web.fault("/inseguro", Fault::redirect("http://" + other + "/b"));
    web.fault("/laco", Fault::redirect("/laco"));
    http::Agent ag;

    auto r = ag.get(web.url("/a"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(texto(r->body), "destino");
    EXPECT_EQ(r->url, "https://" + other + "/b");
    // After a redirect, url holds the final address and redirected_from the one asked for; without
    // a redirect the latter is empty.
    EXPECT_EQ(r->redirected_from, web.url("/a"));

    // A downgrade to plain http is never followed.
    auto ins = ag.get(web.url("/inseguro"));
    EXPECT_FALSE(ins);
    // The one request is the earlier one from /a, so the refused redirect added none.
    EXPECT_EQ(web.pedidos_de(other).size(), 1u);

    auto laco = ag.get(web.url("/laco"));
    EXPECT_FALSE(laco);
    EXPECT_EQ(web.conta("/laco"), 6u); // the first request and five redirects
}

TEST(Http, CertificateAndHostNameAreAlwaysChecked) {
    Web web;
    web.put("/x", "x");
    // Built and used while the extra CA is set, so that it can be tried again after the variable
    // is gone.
    http::Agent antes;
    EXPECT_TRUE(antes.get(web.url("/x")));
    // The fixture's certificate names only qz.test and *.qz.test.
    {
        http::Agent ag;
        auto r = ag.get("https://outro.test/x");
        EXPECT_FALSE(r);
    }
    // Without the extra CA the fixture's certificate is not trusted.
    std::string ca = std::getenv("QZ_CA_FILE");
    ::unsetenv("QZ_CA_FILE");
    {
        http::Agent ag;
        EXPECT_FALSE(ag.get(web.url("/x")));
    }
    // Nor by a handle that trusted it while the switch was set (a new host: a new connection).
    EXPECT_FALSE(antes.get("https://" + web.novo_host() + "/x"));
    ::setenv("QZ_CA_FILE", "/nao/existe.pem", 1);
    {
        http::Agent ag;
        EXPECT_FALSE(ag.get(web.url("/x")));
    }
    ::setenv("QZ_CA_FILE", ca.c_str(), 1);
    // Only the first get by antes is counted; a failed certificate check ends the connection
    // before a request is sent.
    EXPECT_EQ(web.conta("/x"), 1u);
}

TEST(Http, RefusesHeaderWithLineBreak) {
    Web web;
    web.put("/x", "x");
    http::Agent ag;
    // Sent as it stands, this value would end its line and add X-Mais as a second header. The
    // whole request is refused, hence the count of zero below.
    EXPECT_FALSE(ag.get(web.url("/x"), {"If-None-Match: a\r\nX-Mais: b"}));
    EXPECT_EQ(web.conta("/x"), 0u);
}

TEST(Http, BodyCapByLengthAndWhileStreaming) {
    Web web;
    web.put("/grande", std::string(5000, 'g'));
    web.put("/cabe", std::string(1000, 'c'));
    // A chunked reply announces no length, so the cap can only trip as bytes arrive; /grande
    // covers the announced length.
    web.fault("/fluxo", Fault::chunked());
    web.put("/fluxo", std::string(20000, 'f'));
    http::Limites lim;
    lim.max_body = 1000;
    http::Agent ag(lim);

    auto ok = ag.get(web.url("/cabe"));
    ASSERT_TRUE(ok) << ok.error();
    // The cap is inclusive: exactly 1000 bytes pass.
    EXPECT_EQ(ok->body.size(), 1000u);

    for (const char* p : {"/grande", "/fluxo"}) {
        auto r = ag.pede(web.url(p));
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().status, 200) << p;
        EXPECT_NE(r.error().texto.find("corpo acima de 1000 bytes"), std::string::npos)
            << r.error().texto;
    }
}

TEST(Http, CutAndStalledBodiesFailAfterTheStatus) {
    Web web;
    web.put("/cortado", std::string(4000, 'x'));
    web.fault("/cortado", Fault::cut(100));
    web.put("/parado", std::string(4000, 'y'));
    // One byte and then silence (libcurl measures speed over a few seconds, so a bigger first
    // part only delays the verdict).
    web.fault("/parado", Fault::stall(1, 30));
    http::Limites lim;
    lim.stall_s = 1;
    http::Agent ag(lim);
    for (const char* p : {"/cortado", "/parado"}) {
        auto r = ag.pede(web.url(p));
        ASSERT_FALSE(r) << p;
        // The status line arrived before the body failed, so the error still carries 200.
        EXPECT_EQ(r.error().status, 200) << p;
    }
    // A partial body is reported as a failure, not handed over as a shorter success.
    EXPECT_FALSE(ag.get(web.url("/cortado")));
}

TEST(Http, UnreachableServerIsATransportFailure) {
    Web web;
    ::setenv("QZ_CONNECT_TO", "::127.0.0.1:1", 1);
    http::Agent ag;
    auto r = ag.pede(web.url("/x"));
    ASSERT_FALSE(r);
    // Zero means that no response came at all, unlike the 200 of a body that broke off.
    EXPECT_EQ(r.error().status, 0);
    // rfind with position 0 is a prefix test: the text must begin with the URL and ": ".
    EXPECT_EQ(r.error().texto.rfind(web.url("/x") + ": ", 0), 0u) << r.error().texto;
}
