#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/clock.h"
#include "net/dominios.h"
#include "net/net.h"

using namespace qz;
using net::St;
using net::StEnt;

namespace {

struct Env {
    std::string nome;
    Env(std::string n, const char* v) : nome(std::move(n)) {
        if (v)
            setenv(nome.c_str(), v, 1);
        else
            unsetenv(nome.c_str());
    }
    ~Env() { unsetenv(nome.c_str()); }
};

Bytes cat(std::initializer_list<Bytes> partes) {
    Bytes b;
    for (const Bytes& p : partes)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes txt(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// 1000.0 as a little-endian 64-bit float.
const Bytes t1000 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8f, 0x40};

// One entry as a server writes it: id "a", position 1, 2, 3, yaw 0.5, pitch -0.25, crouched and
// running, movement 127 and -127, weapon text "k5".
const Bytes ent_a = {1,    'a',  0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40,
                     0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00,
                     0x80, 0xbe, 0x05, 0x7f, 0x81, 0x00, 2,    'k',  '5'};

// A single server frame from `from` with the given entries at t = 1000.
Bytes quadro(std::string_view from, uint8_t n, Bytes ents) {
    return cat({{1, static_cast<uint8_t>(from.size())}, txt(from), t1000, {n}, ents});
}

Bytes registro(const Bytes& q, size_t r) {
    return cat({{static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(r >> 8)}, q});
}

Bytes pacote(uint16_t count, std::initializer_list<Bytes> regs) {
    Bytes b = {2, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
    for (const Bytes& r : regs)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

struct Relogio {
    Relogio() {
        clock::set_wall([] { return 1700000000.5; });
    }
    ~Relogio() { clock::set_wall({}); }
};

} // namespace

// ---- first messages and addresses ----

TEST(Net, HelloIsExact) {
    net::CROSS = true;
    EXPECT_EQ(net::compacto(net::hello("ana", "", "d1")),
              R"({"t":"hello","nick":"ana","login":"ana","pw":"","plat":"mobile","cross":false,)"
              R"("dev":"d1","fp":"","sts":1,"bin":1})");
    net::CROSS = false;
}

TEST(Net, ResumeKeysAndCrossplay) {
    Json r = net::resume("s1", "tk", "ana", "d1");
    EXPECT_EQ(net::compacto(r),
              R"({"t":"resume","sid":"s1","tok":"tk","nick":"ana","plat":"mobile","cross":false,)"
              R"("dev":"d1","fp":"","sts":1,"bin":1})");
    EXPECT_EQ(r.size(), 10u);
    EXPECT_FALSE(r.contains("bk"));

    net::CROSS = true;
    Json b = net::resume("s1", "tk", "ana", "d1", "b7");
    net::CROSS = false;
    EXPECT_EQ(b.size(), 11u);
    EXPECT_EQ(b.back(), "b7");
    EXPECT_EQ((--b.end()).key(), "bk");
    EXPECT_EQ(b["cross"], true);
}

TEST(Net, ServerFromSwitchOrActiveDomain) {
    dominios::com("jogo.test");
    {
        Env e("QZ_SERVER", nullptr);
        EXPECT_EQ(net::server(), "wss://jogo.test/ws");
    }
    {
        Env e("QZ_SERVER", "");
        EXPECT_EQ(net::server(), "");
    }
    {
        Env e("QZ_SERVER", "ws://127.0.0.1:9/ws");
        EXPECT_EQ(net::server(), "ws://127.0.0.1:9/ws");
    }
    {
        Env e("QZ_SERVER", "wss://\xff/ws"); // not UTF-8: as if unset
        EXPECT_EQ(net::server(), "wss://jogo.test/ws");
    }
}

TEST(Net, RelayAddress) {
    struct Caso {
        const char *main, *u, *k;
        std::optional<std::string> esperado;
    };
    const Caso casos[] = {
        {"wss://h.test/ws", "/r", "a b", "wss://h.test/ws/r?k=a%20b"},
        {"wss://h.test/ws/", "/r", "a b", "wss://h.test/ws/r?k=a%20b"},
        {"wss://h.test/ws?sid=1&x=2", "/r", "a b", "wss://h.test/ws/r?k=a%20b"},
        {"wss://h.test/ws/?sid=1", "/r", "a b", "wss://h.test/ws/r?k=a%20b"},
        {"wss://h.test/ws#sala", "/r", "a b", "wss://h.test/ws/r?k=a%20b"},
        {"wss://h.test/ws/#s?x=1", "/r", "a b", "wss://h.test/ws/r?k=a%20b"},
        {"wss://h.test:8443/ws", "/r", "\xC3\xA9", "wss://h.test:8443/ws/r?k=%C3%A9"},
        {"wss://h.test/ws", "/r", "Az09-._~/+=?&", "wss://h.test/ws/r?k=Az09-._~%2F%2B%3D%3F%26"},
        // An absolute address on the main connection's scheme, host and port.
        {"wss://h.test/ws", "wss://h.test/rel", "a b", "wss://h.test/rel?k=a%20b"},
        {"wss://h.test/ws", "wss://H.TEST:443/rel", "k", "wss://H.TEST:443/rel?k=k"},
        {"ws://127.0.0.1:8080/ws", "ws://127.0.0.1:8080/r", "k", "ws://127.0.0.1:8080/r?k=k"},
        // Anywhere else: no address.
        {"wss://h.test/ws", "wss://outro.test/r", "k", std::nullopt},
        {"wss://h.test/ws", "wss://h.test:8443/r", "k", std::nullopt},
        {"wss://h.test:8443/ws", "wss://h.test/r", "k", std::nullopt},
        {"wss://h.test/ws", "ws://h.test/r", "k", std::nullopt},
        {"wss://h.test/ws", "ws://h.test:443/r", "k", std::nullopt},
        {"wss://h.test", "@outro.test/r", "k", std::nullopt},
        {"wss://h.test", ":8443/r", "k", std::nullopt},
        {"wss://h.test/ws", "/r#x", "k", std::nullopt},
        {"wss://h.test/ws", "/r x", "k", std::nullopt},
        {"https://h.test/ws", "/r", "k", std::nullopt},
        {"", "/r", "k", std::nullopt},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(net::srly_url(c.main, c.u, c.k), c.esperado) << c.main << " + " << c.u;
}

TEST(Net, AddressForALogLine) {
    const std::pair<const char*, const char*> casos[] = {
        {"wss://h.test/ws", "wss://h.test/ws"},
        {"wss://eu:senha@h.test/ws?tok=1#x", "wss://h.test/ws"},
        {"wss://eu@h.test:8443", "wss://h.test:8443"},
        // An "@" after the host is part of the path, not a user part.
        {"wss://h.test/a@b", "wss://h.test/a@b"},
        {"wss://h.test/ws\nnet: falso", "wss://h.test/ws\\x0anet: falso"},
        {"eu:senha@h.test/ws", "h.test/ws"},
        {"", ""},
    };
    for (const auto& [url, esperado] : casos)
        EXPECT_EQ(net::para_log(url), esperado) << url;
}

// ---- the client frame ----

TEST(StFrame, EmptyFrameIsTenBytes) {
    EXPECT_EQ(net::enc_st({}, 1234.5),
              (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4a, 0x93, 0x40, 0x00}));
}

TEST(StFrame, EntryBytes) {
    StEnt e{.id = "a",
            .weapon = "k5",
            .move_x = 1.27f,
            .move_z = -1.27f,
            .x = 1,
            .y = 2,
            .z = 3,
            .yaw = 0.5f,
            .pitch = -0.25f,
            .crouched = true,
            .on_ground = false,
            .running = true};
    EXPECT_EQ(net::enc_st({e}, 1000), cat({{1}, t1000, {1}, ent_a}));
}

TEST(StFrame, CapsCountIdAndWeapon) {
    std::vector<StEnt> v(41);
    for (size_t i = 0; i < v.size(); ++i)
        v[i].id = std::string(1, static_cast<char>('A' + i));
    Bytes b = net::enc_st(v, 0);
    EXPECT_EQ(b[9], 40);
    EXPECT_EQ(b.size(), 10 + 40 * (1 + 1 + 24 + 1)); // the 41st is not written

    StEnt longo{.id = std::string(45, 'i'), .weapon = std::string(300, 'w')};
    Bytes c = net::enc_st({longo}, 0);
    ASSERT_EQ(c.size(), 10 + 1 + 40 + 24 + 1 + 255);
    EXPECT_EQ(c[10], 40);
    EXPECT_EQ(c[10 + 1 + 40 + 24], 255);
    EXPECT_EQ(c.back(), 'w');
}

TEST(StFrame, MovementInHundredths) {
    const std::pair<float, int8_t> casos[] = {
        {0.125f, 13},   {-0.125f, -13}, {1.5f, 127},
        {-2.0f, -127},  {0.0f, 0},      {std::numeric_limits<float>::quiet_NaN(), 0},
        {-1.27f, -127}, {0.004f, 0},    {std::numeric_limits<float>::infinity(), 127}};
    for (auto [v, esperado] : casos) {
        Bytes b = net::enc_st({StEnt{.move_x = v, .move_z = -v}}, 0);
        // Entry at 10 with an empty id: move_x at 10 + 22, move_z after it.
        EXPECT_EQ(static_cast<int8_t>(b[32]), esperado) << v;
        EXPECT_EQ(static_cast<int8_t>(b[33]), std::isnan(v) ? 0 : -esperado) << v;
    }
}

// ---- server frames ----

TEST(StFrame, DecodesASingleFrame) {
    Relogio r;
    auto v = net::dec_frame(quadro("p1", 1, ent_a));
    ASSERT_EQ(v.size(), 1u);
    const St& s = v[0];
    EXPECT_EQ(s.from, "p1");
    EXPECT_EQ(s.t, 1000.0);
    EXPECT_EQ(s.recv_ms, 1700000000500.0);
    ASSERT_EQ(s.ents.size(), 1u);
    const StEnt& e = s.ents[0];
    EXPECT_EQ(e.id, "a");
    EXPECT_EQ(e.weapon, "k5");
    EXPECT_FLOAT_EQ(e.move_x, 1.27f);
    EXPECT_FLOAT_EQ(e.move_z, -1.27f);
    EXPECT_EQ(std::tuple(e.x, e.y, e.z, e.yaw, e.pitch), std::tuple(1.f, 2.f, 3.f, 0.5f, -0.25f));
    EXPECT_TRUE(e.crouched);
    EXPECT_FALSE(e.on_ground);
    EXPECT_TRUE(e.running);
}

TEST(StFrame, EntryEdgeCases) {
    // Flags 0xFF: all three set. Form 7: a 32-bit number as the weapon.
    Bytes e = ent_a;
    e[22] = 0xFF;
    e.resize(25);
    e.push_back(7);
    e.insert(e.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    auto v = net::dec_frame(quadro("", 1, e));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].from, "");
    const StEnt& s = v[0].ents.at(0);
    EXPECT_TRUE(s.crouched && s.on_ground && s.running);
    EXPECT_EQ(s.weapon, "4294967295");

    // Broken UTF-8 in an id is replaced, not refused.
    Bytes x = ent_a;
    x[1] = 0xFF;
    auto w = net::dec_frame(quadro("p", 1, x));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].ents.at(0).id, "\xEF\xBF\xBD");
}

TEST(StFrame, CutFramesGiveNothingAndTrailingBytesAreIgnored) {
    const Bytes q = quadro("p1", 2, cat({ent_a, ent_a}));
    for (size_t n = 0; n < q.size(); ++n)
        EXPECT_TRUE(net::dec_frame(ByteView(q).first(n)).empty()) << "cut at " << n;
    auto v = net::dec_frame(cat({q, {9, 9, 9}}));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].ents.size(), 2u);
}

TEST(StFrame, ClientFrameIsNotAServerFrame) {
    const StEnt e{.id = "a", .weapon = "k5", .x = 1};
    auto v = net::dec_frame(net::enc_st({e}, 1234.5));
    // Byte 1 is read as the sender id's length, so nothing of the entry comes back as written.
    for (const St& s : v)
        EXPECT_FALSE(s.t == 1234.5 && s.ents.size() == 1 && s.ents[0] == e);
}

TEST(StFrame, OtherKindsGiveNothing) {
    for (const Bytes& b :
         {Bytes{}, Bytes{0}, Bytes{3, 1, 2, 3}, Bytes{2}, Bytes{2, 1}, Bytes{0xFF}})
        EXPECT_TRUE(net::dec_frame(b).empty());
}

TEST(StFrame, Bundles) {
    const Bytes a = quadro("a", 1, ent_a), b = quadro("b", 0, {}), c = quadro("c", 1, ent_a);
    const Bytes quebrado = quadro("x", 1, {}); // says one entry, holds none
    auto froms = [](const std::vector<St>& v) {
        std::string s;
        for (const St& st : v)
            s += st.from;
        return s;
    };
    EXPECT_EQ(froms(net::dec_frame(pacote(
                  3, {registro(a, a.size()), registro(b, b.size()), registro(c, c.size())}))),
              "abc");
    // A broken middle record is skipped.
    EXPECT_EQ(
        froms(net::dec_frame(pacote(3, {registro(a, a.size()), registro(quebrado, quebrado.size()),
                                        registro(c, c.size())}))),
        "ac");
    // A count above the records present yields those present; a count below stops early.
    EXPECT_EQ(froms(net::dec_frame(pacote(9, {registro(a, a.size()), registro(c, c.size())}))),
              "ac");
    EXPECT_EQ(froms(net::dec_frame(pacote(1, {registro(a, a.size()), registro(c, c.size())}))),
              "a");
    EXPECT_TRUE(net::dec_frame(pacote(0, {registro(a, a.size())})).empty());
    // An empty record and a record cut by the end of the message.
    EXPECT_EQ(froms(net::dec_frame(pacote(2, {registro({}, 0), registro(c, c.size())}))), "c");
    EXPECT_EQ(froms(net::dec_frame(pacote(2, {registro(a, a.size()), registro(c, 500)}))), "ac");
    Bytes cortado = pacote(2, {registro(a, a.size()), registro(c, c.size())});
    cortado.pop_back();
    EXPECT_EQ(froms(net::dec_frame(cortado)), "a");
}

TEST(StFrame, ShortRecordLengthFails) {
    // "a" with no entries, but R leaves out its count byte. The next record is 256 bytes long,
    // so its length's low byte is 0: read from the whole message, "a" would borrow it as a
    // count of 0 and decode into garbage.
    const Bytes a = quadro("a", 0, {});
    Bytes b = quadro("b", 0, {});
    b.resize(256, 0xEE);
    auto v = net::dec_frame(
        pacote(2, {registro(Bytes(a.begin(), a.end() - 1), a.size() - 1), registro(b, b.size())}));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].from, "b");
}

// ---- the road of the own frame ----

TEST(SendSt, MainQueueRelayOrBack) {
    const std::vector<StEnt> ents = {StEnt{.id = "eu", .weapon = "k5", .x = 4}};
    const Bytes esperado = net::enc_st(ents, 77);
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    net::Net n{tx, std::move(irx)};

    auto bin = [&]() -> std::optional<Bytes> {
        auto m = rx.try_recv();
        if (!m || !std::holds_alternative<net::Out::Bin>(m->v)) return std::nullopt;
        return std::get<net::Out::Bin>(m->v).b;
    };

    // No relay: one binary message on the main connection.
    n.send_st(ents, 77);
    EXPECT_EQ(bin(), esperado);
    EXPECT_FALSE(rx.try_recv());

    // A relay sender in the slot: there only.
    auto [rtx, rrx] = chan<Bytes>();
    n.relay->tx = rtx;
    n.send_st(ents, 77);
    EXPECT_EQ(rrx.try_recv(), esperado);
    EXPECT_FALSE(rx.try_recv());

    // The relay's receiver is gone: back to the main queue.
    rrx.close();
    n.send_st(ents, 77);
    EXPECT_EQ(bin(), esperado);
}

TEST(SendSt, ConnectionGoneIsQuiet) {
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    net::Net n{tx, std::move(irx)};
    rx.close();
    n.send_st({}, 1);
    n.send(Json{{"t", "x"}});
    n.close();
}

// ---- server text messages ----

TEST(ServerText, KindsAndLogItems) {
    using L = net::Lido;
    const std::string fundo64 = std::string(64, '[') + std::string(64, ']');
    const std::string fundo65 = std::string(65, '[') + std::string(65, ']');
    const std::string colchetes = R"({"t":"x","text":")" + std::string(70, '[') + R"("})";
    struct Caso {
        std::string in;
        L::Tipo tipo;
        size_t msgs;
        std::string linha;
    };
    const Caso casos[] = {
        {"nao e' json", L::Ignorado, 0, ""},
        {R"({"t":"sts","l":[{"t":"a"},2]})", L::Pacote, 2, "sts "},
        {R"({"t":"sts","l":5})", L::Pacote, 0, "sts "},
        {R"({"t":"sts"})", L::Pacote, 0, "sts "},
        {R"({"t":"srly","u":"/r","k":"a"})", L::Srly, 0, "srly "},
        {R"({"t":"srly","u":"","k":"a"})", L::Ignorado, 0, "srly "},
        {R"({"t":"srly","u":"/r","k":""})", L::Ignorado, 0, "srly "},
        {R"({"t":"srly","u":"/r","k":5})", L::Ignorado, 0, "srly "},
        {R"({"t":"srly","k":"a"})", L::Ignorado, 0, "srly "},
        {R"({"t":"PG"})", L::Msg, 1, "PG "},
        {"[1]", L::Msg, 1, "? "},
        {"7", L::Msg, 1, "? "},
        {R"({"t":5,"sid":"s-9"})", L::Msg, 1, "? sid"},
        {R"({"t":"m","sid":"s-9","text":"oi"})", L::Msg, 1, "m oi"},
        {R"({"t":"m","sid":5})", L::Msg, 1, "m "},
        {R"({"t":"m\r","text":"a\nnet: b"})", L::Msg, 1, "m\\x0d a\\x0anet: b"},
        {fundo64, L::Msg, 1, "? "},
        {fundo65, L::Ignorado, 0, ""},
        {colchetes, L::Msg, 1, "x " + std::string(70, '[')},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.in);
        const L l = net::le_texto(c.in);
        EXPECT_EQ(l.tipo, c.tipo);
        EXPECT_EQ(l.msgs.size(), c.msgs);
        EXPECT_EQ(l.linha, c.linha);
    }
    const L s = net::le_texto(R"({"t":"srly","u":"/r","k":"a b"})");
    EXPECT_EQ(s.u, "/r");
    EXPECT_EQ(s.k, "a b");
    const L p = net::le_texto(R"({"t":"sts","l":[{"t":"a"},{"t":"pg"}]})");
    ASSERT_EQ(p.msgs.size(), 2u);
    EXPECT_EQ(p.msgs[1], Json::parse(R"({"t":"pg"})")); // not looked into
}

TEST(ServerText, PingsAreAnsweredWithTheirValue) {
    const std::pair<std::string, std::string> casos[] = {
        {R"({"t":"pg"})", R"({"t":"po","s":null})"},
        {R"({"t":"pg","s":17})", R"({"t":"po","s":17})"},
        {R"({"t":"pg","s":"x"})", R"({"t":"po","s":"x"})"},
        {R"({"t":"pg","s":{"b":[1,2],"a":"\u00e9"}})", R"({"t":"po","s":{"b":[1,2],"a":"é"}})"},
    };
    for (const auto& [in, pong] : casos) {
        const net::Lido l = net::le_texto(in);
        EXPECT_EQ(l.tipo, net::Lido::Ping) << in;
        EXPECT_EQ(l.pong, pong);
        EXPECT_EQ(l.linha, ""); // pings are never logged nor counted
        EXPECT_TRUE(l.msgs.empty());
    }
}
