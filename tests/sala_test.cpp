// Room rules (damage, the primary weapon under locks, bans, tag rules and special rules) and
// tag rules (weapon checks, the pattern matcher against a backtracking reference, weapon facts).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "match/sala.h"
#include "support/backtrack.h"
#include "support/tmpdir.h"

using namespace qz;
using sala::Info;
using sala::Regras;

namespace {

// Feeds hand-built weapons, rules and look-ups through tables of cases, each row carrying its
// expected answer. A weapon made here has its item number, as text, for its id, so the ids that
// the primary-weapon rules answer with can be resolved by the same look-up. The pattern matcher is
// checked against fixed answers and against a backtracking reference, because random agreement
// alone would miss a mistake that both share. The tests share constant data; the one piece of
// outside state they change is the log's destination.
Info arma(int64_t item, std::string name = "Arma", std::string cls = "AssaultRifle",
          double damage = 30, std::vector<std::string> ext = {}) {
    return Info{
        std::to_string(item), std::move(name), std::move(cls), std::move(ext), item, damage, false};
}
// A built-in has no class and no extensions, so class-based "allow" entries have nothing to match.
// The tag table shows that such a weapon is judged by its slot alone.
Info embutida(int64_t item, std::string name = "Embutida") {
    return Info{std::to_string(item), std::move(name), {}, {}, item, 30, true};
}
// The result holds a value even for an empty rule object; "no rule" is a different input and is
// written as std::nullopt in the tables.
std::optional<Json> regra(const char* j) {
    return Json::parse(j);
}

// Weapon facts by id, as the world loader's look-up gives them.
sala::Busca busca_de(std::vector<Info> infos) {
    // The look-up owns the moved list, so it stays valid after the parameter is gone. kBusca
    // depends on that, since it lives as long as the program.
    return [m = std::move(infos)](std::string_view id) -> std::optional<Info> {
        // The first weapon with the id wins, so a duplicate later in the list would be hidden.
        for (const Info& i : m)
            if (i.id == id) return i;
        return std::nullopt;
    };
}
// One weapon for each class that can serve as a replacement: rifle, SMG, sniper, shotgun. None of
// the names contains "m4", so the default rifle 103004 passes the "deny_name" rules used below.
// The knife 301001 is left out although it is an expected answer.
const sala::Busca kBusca =
    busca_de({arma(103004, "K-2"), arma(104006, "MP", "SMG"), arma(105003, "Sniper", "SniperRifle"),
              arma(106001, "Escopeta", "ShotGun")});

// Fields not passed in keep the defaults of Regras, so a row shows everything that can influence
// its result.
Regras com(std::vector<char> lock, std::vector<std::string> ban, std::string sp = "",
           std::string tag = "") {
    Regras r;
    r.lock = std::move(lock);
    r.ban = std::move(ban);
    r.sp = std::move(sp);
    r.tag = std::move(tag);
    return r;
}

// The rows fix these rules: "chaos" turns positive damage into 200 and leaves zero or negative
// damage alone; "headkill" gives 400 for a head hit even from 0, and 0 for a body hit;
// "headhunter" and "hhho" keep head damage and cut positive body damage to 1. Other values,
// including "Chaos" with a capital, change nothing.
TEST(Regras, Dano) {
    struct {
        const char* sp;
        bool head;
        float d, esperado;
    } casos[] = {
        {"chaos", false, 30, 200},    {"chaos", true, 0, 0},        {"chaos", false, -5, -5},
        {"headkill", false, 90, 0},   {"headkill", true, 5, 400},   {"headkill", true, 0, 400},
        {"headhunter", true, 90, 90}, {"headhunter", false, 90, 1}, {"headhunter", false, 0, 0},
        {"hhho", false, 0.5f, 1},     {"hhho", true, 7, 7},         {"sniper", false, 33, 33},
        {"", true, 12, 12},           {"Chaos", false, 30, 30},
    };
    // A fresh Regras per row keeps one rule from leaking into the next.
    for (const auto& c : casos) {
        Regras r;
        r.sp = c.sp;
        EXPECT_FLOAT_EQ(r.dano(c.head, c.d), c.esperado) << c.sp << " " << c.head << " " << c.d;
    }
}

// The class depends on the digits above the last three, not on the whole number: 139001 / 1000 =
// 139, whose last two digits give group 39, a rifle group. 9103004 still counts as group 3 because
// higher digits are ignored. 301001 has group 1 in slot 3 and gets no class, as do 0 and negative
// items.
TEST(Regras, ClassTable) {
    struct {
        int64_t item;
        std::optional<std::string_view> classe;
    } casos[] = {{103004, "ar"},  {139001, "ar"},     {104006, "smg"},     {118001, "smg"},
                 {136002, "smg"}, {105003, "sniper"}, {106001, "shotgun"}, {135001, "shotgun"},
                 {110001, "mg"},  {107001, {}},       {301001, {}},        {0, {}},
                 {-103004, {}},   {9103004, "ar"}};
    for (const auto& c : casos)
        EXPECT_EQ(sala::classe(c.item), c.classe) << c.item;
}

// An empty answer means "keep the primary"; a text is the id of its replacement. A banned class is
// replaced by the first class not banned, in the order rifle, SMG, sniper, shotgun: banning "ar",
// "smg" and "sniper" leads to 106001. With those four banned there is nothing to switch to, so the
// primary stays.
TEST(Regras, BanPrimaria) {
    const auto sem_regra = std::nullopt;
    // A rule with a slot list takes a different path from one without. A primary that passes it is
    // kept even if its class is banned, and one that fails it becomes the knife.
    const auto slots1 = regra(R"({"allow_slots":[1]})");
    const auto slots2 = regra(R"({"allow_slots":[2]})");
    // Without a slot list, a refused primary first becomes the default rifle 103004, and the ban
    // is then applied to that rifle. With "ar" banned, "M4 Sniper" therefore ends as 104006 and
    // not 103004.
    const auto nega_m4 = regra(R"({"deny_name":["m4"]})");
    struct {
        const char* nome;
        Regras r;
        std::optional<Json> tag;
        Info p;
        std::optional<std::string> esperado;
    } casos[] = {
        {"lock p alone: the knife", com({'p'}, {}), sem_regra, arma(106001), "301001"},
        {"lock p and k: the other rules", com({'k', 'p'}, {}), sem_regra, arma(103004), {}},
        {"lock p and k, then the ban", com({'p', 'k'}, {"ar"}), sem_regra, arma(103004), "104006"},
        {"lock s, t", com({'s', 't'}, {}), sem_regra, arma(103004), {}},
        {"ban ar", com({}, {"ar"}), sem_regra, arma(103004), "104006"},
        {"ban ar, item group 39", com({}, {"ar"}), sem_regra, arma(139001), "104006"},
        {"ban smg", com({}, {"smg"}), sem_regra, arma(118001), "103004"},
        {"ban ar smg sniper", com({}, {"ar", "smg", "sniper"}), sem_regra, arma(103004), "106001"},
        {"ban sniper", com({}, {"sniper"}), sem_regra, arma(105010), "103004"},
        {"ban shotgun", com({}, {"shotgun"}), sem_regra, arma(135001), "103004"},
        {"all four banned: keep",
         com({}, {"ar", "smg", "sniper", "shotgun"}),
         sem_regra,
         arma(103004),
         {}},
        {"ban mg, group 10", com({}, {"mg"}), sem_regra, arma(110001), "103004"},
        {"group 7 is never banned",
         com({}, {"ar", "smg", "sniper", "shotgun", "mg"}),
         sem_regra,
         arma(107001),
         {}},
        {"ban of another class", com({}, {"smg"}), sem_regra, arma(103004), {}},
        {"ban names as given", com({}, {"AR", " ar"}), sem_regra, arma(103004), {}},
        {"slot list, passes: keep despite the ban", com({}, {"ar"}), slots1, arma(103004), {}},
        {"slot list, fails: the knife", com({}, {}), slots2, arma(103004), "301001"},
        {"slot list, built-in that passes", com({}, {}), slots1, embutida(103060), {}},
        {"no slot list, fails: the default rifle", com({}, {}), nega_m4, arma(105003, "M4 Sniper"),
         "103004"},
        {"no slot list, fails, default rifle's class banned", com({}, {"ar"}), nega_m4,
         arma(105003, "M4 Sniper"), "104006"},
        {"no slot list, passes, own class banned", com({}, {"sniper"}), nega_m4,
         arma(105003, "Sniper"), "103004"},
        {"no slot list, passes", com({}, {}), nega_m4, arma(105003, "Sniper"), {}},
    };
    for (const auto& c : casos) {
        // The row's name is attached to a failure, since the compared ids alone would not tell
        // which case broke.
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.r.ban_primaria(c.tag, c.p, kBusca), c.esperado);
    }
    // A default rifle that the look-up does not know: the primary itself is judged.
    const sala::Busca vazia = busca_de({});
    // The class judged here is that of 105003, a sniper. It is banned, so the first class still
    // free gives 103004.
    EXPECT_EQ(com({}, {"sniper"}).ban_primaria(nega_m4, arma(105003, "M4"), vazia), "103004");
    // The sniper is not banned, so the default rifle stands even though "ar" is. With kBusca the
    // same rule and ban give 104006, which is what separates this path from the table's.
    EXPECT_EQ(com({}, {"ar"}).ban_primaria(nega_m4, arma(105003, "M4"), vazia), "103004");
}

// The rows fix the order of the steps. If the rule accepts melee weapons and refuses the primary,
// the kit is searched and a hit ends the matter. Otherwise the ban rules choose, and then
// "sniper", "shotgun" or "knuckle" looks at that choice: with "ar" banned, 103004 becomes 104006,
// which is no sniper, so "sniper" turns it into 105003.
TEST(Regras, SpPrimaria) {
    // Matching ignores case, so "^ruim" refuses the knife called "Ruim" although its slot is
    // accepted.
    const auto facas = regra(R"({"allow_slots":[3], "deny_name":["^ruim"]})");
    const auto nega_m4 = regra(R"({"deny_name":["m4"]})");
    // The order matters: the pistol fails on its slot and "Ruim" on its name, which leaves 323001
    // as the first match. With just the first two items the search finds nothing, and the ban
    // rules answer with the knife 301001.
    const std::vector<Info> kit = {embutida(202003, "K-5"), arma(301099, "Ruim", "Knife"),
                                   arma(323001, "Soco", "Knife"), arma(407001, "Granada")};
    struct {
        const char* nome;
        Regras r;
        std::optional<Json> tag;
        Info p;
        std::vector<Info> kit;
        std::optional<std::string> esperado;
    } casos[] = {
        {"nothing to apply, even with lock p", com({'p'}, {}), std::nullopt, arma(103004), {}, {}},
        {"sniper keeps a sniper", com({}, {}, "sniper"), std::nullopt, arma(105010), {}, {}},
        {"sniper replaces a rifle",
         com({}, {}, "sniper"),
         std::nullopt,
         arma(103004),
         {},
         "105003"},
        {"shotgun keeps group 6", com({}, {}, "shotgun"), std::nullopt, arma(106005), {}, {}},
        {"shotgun replaces group 35",
         com({}, {}, "shotgun"),
         std::nullopt,
         arma(135001),
         {},
         "106001"},
        {"knuckle", com({}, {}, "knuckle"), std::nullopt, arma(323001), {}, "323001"},
        {"another sp: the ban's choice",
         com({}, {"ar"}, "chaos"),
         std::nullopt,
         arma(103004),
         {},
         "104006"},
        {"sniper after a ban: the replacement counts",
         com({}, {"ar"}, "sniper"),
         std::nullopt,
         arma(103004),
         {},
         "105003"},
        {"shotgun after a ban to a shotgun",
         com({}, {"ar", "smg", "sniper"}, "shotgun"),
         std::nullopt,
         arma(103004),
         {},
         "106001"},
        {"a tag alone: the ban rules",
         com({}, {}, "", "t"),
         nega_m4,
         arma(105003, "m4 x"),
         {},
         "103004"},
        {"melee search: the first melee item that passes", com({}, {}, "", "t"), facas,
         arma(103004), kit, "323001"},
        {"melee search finds nothing: the ban rules",
         com({}, {}, "", "t"),
         facas,
         arma(103004),
         {kit[0], kit[1]},
         "301001"},
        {"melee search skipped when the primary passes", com({}, {}, "sniper", "t"),
         regra(R"({"allow_slots":[1]})"), arma(103004), kit, "105003"},
        {"melee search wins over sp", com({}, {}, "sniper", "t"), facas, arma(103004), kit,
         "323001"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Unlike ban_primaria, this call with lock "p" and no other rule keeps the primary, as the
        // first row shows.
        EXPECT_EQ(c.r.sp_primaria(c.tag, c.p, c.kit, kBusca), c.esperado);
    }
}

// The rows fix the order of judgement: a missing rule or item 0 passes at once, then the slot list
// is checked, and a built-in is settled there. Other weapons go on to "deny_name", "allow" and
// "deny_ext". The slot is the sixth digit from the right, so 90202003 is in slot 2. An empty list
// refuses, while a value of the wrong type, such as a number for "allow_slots", is ignored.
TEST(TagOk, Table) {
    struct {
        const char* nome;
        const char* rule; // nullptr: no rule
        Info w;
        bool ok;
    } casos[] = {
        {"no rule", nullptr, arma(103004), true},
        {"item 0 passes everything", R"({"allow_slots":[],"allow":[]})", arma(0), true},
        {"empty slot list", R"({"allow_slots":[]})", arma(103004), false},
        {"slot list 1, 3: rifle", R"({"allow_slots":[1,3]})", arma(103004), true},
        {"slot list 1, 3: knife", R"({"allow_slots":[1,3]})", arma(301001), true},
        {"slot list 1, 3: pistol", R"({"allow_slots":[1,3]})", arma(202003), false},
        {"a floating slot never matches", R"({"allow_slots":[1.0]})", arma(103004), false},
        {"slots as no array", R"({"allow_slots":1})", arma(202003), true},
        {"slot of a long item", R"({"allow_slots":[2]})", arma(90202003), true},
        {"built-in: slots only", R"({"allow_slots":[2],"allow":[],"deny_name":["k"]})",
         embutida(202003, "K-5"), true},
        {"built-in: wrong slot", R"({"allow_slots":[1]})", embutida(202003), false},
        {"built-in: empty slot list", R"({"allow_slots":[]})", embutida(202003), false},
        {"built-in without slot list", R"({"allow":[]})", embutida(202003), true},
        {"deny_name", R"({"deny_name":[3,"^m4"]})", arma(103004, "M4A1"), false},
        {"deny_name elsewhere", R"({"deny_name":["^m4"]})", arma(103004, "AK M4"), true},
        {"empty allow", R"({"allow":[]})", arma(103004), false},
        {"allow entry without cls", R"({"allow":[{"re":""}]})", arma(103004), false},
        {"allow by class", R"({"allow":[{"cls":["SMG","AssaultRifle"]}]})", arma(103004), true},
        {"allow class is exact", R"({"allow":[{"cls":["assaultrifle"]}]})", arma(103004), false},
        {"max 30 accepts 30", R"({"allow":[{"cls":["AssaultRifle"],"max":30}]})",
         arma(103004, "A", "AssaultRifle", 30), true},
        {"max 30 refuses 30.5", R"({"allow":[{"cls":["AssaultRifle"],"max":30}]})",
         arma(103004, "A", "AssaultRifle", 30.5), false},
        {"a text max is no ceiling", R"({"allow":[{"cls":["AssaultRifle"],"max":"3"}]})",
         arma(103004), true},
        {"re must be found", R"({"allow":[{"cls":["AssaultRifle"],"re":"^k"}]})",
         arma(103004, "M4"), false},
        {"second entry accepts",
         R"({"allow":[{"cls":["AssaultRifle"],"re":"^k"},{"cls":["AssaultRifle"],"re":"m\\b"}]})",
         arma(103004, "Um M"), true},
        {"deny_ext", R"({"deny_ext":["Silencer"]})",
         arma(103004, "A", "AssaultRifle", 30, {"Scope", "Silencer"}), false},
        {"deny_ext is exact", R"({"deny_ext":["silencer"]})",
         arma(103004, "A", "AssaultRifle", 30, {"Silencer"}), true},
        {"steps in order: slots first", R"({"allow_slots":[2],"allow":[{"cls":["AssaultRifle"]}]})",
         arma(103004), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::optional<Json> r;
        // Parsing is skipped for nullptr, which leaves the optional empty and so stands for "no
        // rule".
        if (c.rule) r = Json::parse(c.rule);
        EXPECT_EQ(sala::tag_ok(r, c.w), c.ok);
    }
}

// A rule's name patterns are judged together: (pattern bytes + 1) x (name characters + 1)
// summed over every pattern of "deny_name" and every "re" of "allow", at most
// settings::tag_max_passos, and at most tag_max_padroes patterns. Past either cap the patterns
// find no name, whether they would deny or allow, and the rest of the rule holds.
TEST(TagOk, NamePatternsBoundedPerRule) {
    // 255 bytes each: "a" or "b" then 127 optional "a"s; on a name of 1,023 "a"s one pattern
    // costs 2^18 steps, so k of them fit the cap and k + 1 do not.
    std::string opcionais;
    // 127 pairs make 254 bytes; the leading letter added next brings each pattern to 255. On 1,023
    // characters that costs 256 x 1,024 = 262,144 = 2^18 steps.
    for (int i = 0; i < 127; ++i)
        opcionais += "a?";
    // Both cost the same, but the first matches any name with an "a" and the second needs a "b",
    // so it finds nothing in the names made of "a"s.
    const std::string nega = "a" + opcionais, nunca = "b" + opcionais;
    // Guarantees k >= 1. With k = 0 the row where k patterns fit would contain one pattern that is
    // already over the cap.
    static_assert(settings::tag_max_passos >= (uint64_t{1} << 18));
    // Rounding down gives the largest count that fits. The rows also need k + 1 to be at most
    // tag_max_padroes, or the short-name row would be refused for its count instead of being
    // judged.
    const size_t k = settings::tag_max_passos >> 18;
    const std::string longo(1023, 'a');
    // The deciding pattern goes last, so a denial proves that the patterns before it did not use
    // up the allowance. The list has at least one entry, even for n = 0.
    auto lista = [](size_t n, const std::string& p, const std::string& ultimo) {
        Json l = Json::array();
        // Written as i + 1 < n because n - 1 would wrap around for an unsigned zero.
        for (size_t i = 0; i + 1 < n; ++i)
            l.push_back(p);
        l.push_back(ultimo);
        return l;
    };
    auto nega_com = [&](size_t n) { return Json{{"deny_name", lista(n, nunca, nega)}}; };
    // The issue's document: 100 patterns, each just under the matcher's cap for one pattern.
    std::string enorme;
    // 4,000 pairs and one closing letter make 8,001 bytes, or 8,002 x 4,096 = 32,776,192 steps on
    // the 4,095-character name. A hundred of these add up to about 3.3 billion, which is why the
    // cap has to cover the whole rule.
    for (int i = 0; i < 4000; ++i)
        enorme += "a?";
    struct Caso {
        const char* nome;
        Json regra;
        Info w;
        bool ok;
    };
    // In the "allow" rows k deny patterns already fill the allowance and the one "re" exceeds it,
    // which shows that both fields are added into the same sum. The opposite results show what
    // refusal means: an entry with "re" cannot match, while an entry with just a class still does.
    const Caso casos[] = {
        {"k long patterns fit: the last one denies", nega_com(k), arma(103004, longo), false},
        {"k + 1 long patterns: none denies", nega_com(k + 1), arma(103004, longo), true},
        {"the same on a short name fit", nega_com(k + 1), arma(103004, "aaa"), false},
        {"over the cap an allow pattern allows nothing",
         {{"deny_name", lista(k, nunca, nunca)},
          {"allow", {{{"cls", {"AssaultRifle"}}, {"re", nega}}}}},
         arma(103004, longo),
         false},
        {"over the cap an allow entry without a pattern still allows",
         {{"deny_name", lista(k, nunca, nunca)},
          {"allow", {{{"cls", {"AssaultRifle"}}, {"re", nega}}, {{"cls", {"AssaultRifle"}}}}}},
         arma(103004, longo),
         true},
        {"over the cap the slots still hold",
         {{"allow_slots", {2}}, {"deny_name", lista(k + 1, nunca, nunca)}},
         arma(103004, longo),
         false},
        {"as many short patterns as the cap: the last one denies",
         {{"deny_name", lista(settings::tag_max_padroes, "zz", "a")}},
         arma(103004, "ab"),
         false},
        {"one short pattern more: none denies",
         {{"deny_name", lista(settings::tag_max_padroes + 1, "zz", "a")}},
         arma(103004, "ab"),
         true},
        {"100 patterns of 4,001 atoms on a 4,095-character name",
         {{"deny_name", lista(100, enorme + "b", enorme + "a")}},
         arma(103004, std::string(4095, 'a')),
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Copied because the row is constant and the rule still needs an id, the name by which the
        // log refers to a refused rule.
        Json r = c.regra;
        r["id"] = c.nome;
        EXPECT_EQ(sala::tag_ok(r, c.w), c.ok);
    }
}

// A refused rule writes one log line, however many weapons it judges, with its id escaped.
TEST(TagOk, RefusedRuleLogsOnce) {
    test::TmpDir tmp;
    // The log has to be redirected before the first judgement, or the line would not be in the
    // file read below.
    log_arquivo(tmp.path());
    Json l = Json::array();
    // The <= makes one pattern more than tag_max_padroes, so the rule is refused for its count
    // while its step total stays small.
    for (size_t i = 0; i <= settings::tag_max_padroes; ++i)
        l.push_back("zz");
    const std::optional<Json> r = Json{{"id", "cara\nregra"}, {"deny_name", l}};
    // Each weapon passes because the refused patterns deny nothing. The same rule object is judged
    // three times, giving the log three chances to repeat itself.
    for (int64_t item : {103004, 104006, 105003})
        EXPECT_TRUE(sala::tag_ok(r, arma(item)));
    const std::string t = test::read_file(tmp / "jogo.log");
    size_t linhas = 0;
    // Counts occurrences of the message text, restarting one character past each hit, so two
    // messages on one line would also be noticed.
    for (size_t p = t.find("regra de tag"); p != std::string::npos;
         p = t.find("regra de tag", p + 1))
        ++linhas;
    EXPECT_EQ(linhas, 1u) << t;
    // The newline in the id must appear as the four characters \x0a. Written raw, it would split
    // the entry and let an id forge a log line.
    EXPECT_NE(t.find("\"cara\\x0aregra\""), std::string::npos) << t;
}

// Patterns are searched for anywhere in the text, ignoring case. Apart from "^" at the start, "?"
// after an atom, \b and \s, characters are literal, so "." matches just a dot. Case folding goes
// character by character over Unicode, but \s accepts neither a tab nor a no-break space.
TEST(Re, Table) {
    struct {
        const char* padrao;
        const char* texto;
        bool achou;
    } casos[] = {
        {"ab", "XAB-1", true},
        {"^ab", "X AB", false},
        {"^ab", "ABc", true},
        {"\\bab\\b", "m ab", true},
        {"\\bab\\b", "mabro", false},
        {"\\bab", "ab", true},
        {"ab\\b", "x_ab_", false},
        {"colou?r", "Color", true},
        {"colou?r", "colour", true},
        {"colou?r", "colr", false},
        {"a.b", "axb", false},
        {"a.b", "A.B", true},
        {"a\\sb", "a b", true},
        {"a\\sb", "a\tb", false},
        {"\\s", "\xC2\xA0", false}, // a no-break space is no blank
        {"", "", true},
        {"", "x", true},
        {"^", "x", true},
        {"\\", "", true},      // a trailing backslash is dropped
        {"?a", "a", true},     // a leading "?" is ignored
        {"a\\?", "xa", false}, // an escaped "?" is a character
        {"a\\?", "XA?", true},
        {"a^", "xa^", true}, // "^" past the start is a character
        {"\\^a", "^A", true},
        {"\\B", "b", true}, // escapes other than b and s are literal
        {"\\b", "", false}, // an empty subject has no boundary
        {"\\b", "-", false},
        {"\\b", "a", true},
        {"a?", "", true},
        {"x?\\b", "--", false}, // no word character, so no boundary anywhere
        {"ção", "AÇÃO", true},
        {"ÀB", "xàb", true},
        {"Ωμέγα", "ΩΜΈΓΑ", true},
        {"k", "\u212A", true}, // the Kelvin sign lower-cases to k
        {"İ", "İ", true},
        {"İ", "i", false}, // full mapping: i and a combining dot above
        {"i", "İ", false},
        {"i\u0307", "İ", false}, // characters compare one by one
        {"\xFF", "a\xFF", true}, // a malformed byte equals only itself
        {"\xFF", "a\xFE", false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(sala::re(c.padrao, c.texto), c.achou) << c.padrao << " in " << c.texto;
        // The reference must give the same fixed answers, otherwise its agreement in the random
        // test below would prove little.
        EXPECT_EQ(test::re_ingenua(c.padrao, c.texto), c.achou) << c.padrao << " in " << c.texto;
    }
}

TEST(Re, MemoisedAgreesWithBacktracking) {
    // The fixed seed repeats the same cases on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20);
    // Pieces are whole characters or escapes, so joining them cannot cut a UTF-8 sequence. Their
    // mix yields odd forms such as a leading "?", a trailing backslash or "^" in the middle.
    const std::vector<std::string> pecas = {"a",  "b", "A", " ", "_", "?", "\\b", "\\s",
                                            "\\", "^", "-", "é", "É", "İ", "i"};
    const std::vector<std::string> letras = {"a", "b", "A", "B", " ", "_", "-", "é", "É", "i", "İ"};
    // Draws from the shared generator, so adding or reordering calls changes every later case. A
    // length of 0 is possible and covers empty patterns and texts.
    auto texto = [&](const std::vector<std::string>& de, int max) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(0, max)(rng);
        for (int i = 0; i < n; ++i)
            s += de[rng() % de.size()];
        return s;
    };
    int achados = 0;
    for (int k = 0; k < 5000; ++k) {
        const std::string p = texto(pecas, 8), t = texto(letras, 10);
        const bool m = sala::re(p, t);
        // Stops at the first difference, since p and t are enough to reproduce it.
        ASSERT_EQ(m, test::re_ingenua(p, t)) << p << " in " << t;
        achados += m;
        const sala::Padrao c = sala::compila(p);
        const sala::Texto tt = sala::Texto::de(t);
        // An empty pattern has no atom to choose, and the check also avoids a modulo by zero.
        const size_t i = c.atomos.empty() ? 0 : rng() % c.atomos.size();
        // The + 1 includes the position just past the last character, where an empty remainder,
        // optional atoms or \b can still match. Starting at a random atom and position tests inner
        // states that the yes or no of a whole search could hide.
        const size_t pos = rng() % (tt.c.size() + 1);
        ASSERT_EQ(sala::casa(c.atomos, i, tt, pos), test::casa_ingenua(c.atomos, i, tt, pos))
            << p << " in " << t << " from atom " << i << " at " << pos;
    }
    // Both answers occur often enough for the agreement to mean something.
    EXPECT_GT(achados, 500);
    // With 5,000 cases these limits demand that between 10% and 90% match. A matcher and reference
    // that both answered the same thing every time would agree, yet fail here.
    EXPECT_LT(achados, 4500);
}

TEST(Re, OptionalAtomsDoNotExplode) {
    // Thirty optional atoms then thirty atoms: backtracking tries about 2^30 ways to fail.
    std::string p;
    for (int i = 0; i < 30; ++i)
        p += "a?";
    for (int i = 0; i < 30; ++i)
        p += "a";
    // 29 "a"s are one fewer than the thirty required atoms, so no choice of optional atoms can
    // succeed and a plain backtracker would try them all.
    const std::string falha = std::string(29, 'a') + std::string(31, 'b');
    EXPECT_FALSE(sala::re(p, falha));
    // Anchoring leaves a single starting position, so the cost must already be bounded within one
    // attempt, not just across starts.
    EXPECT_FALSE(sala::re("^" + p, falha));
    // Exactly thirty "a"s match only if every optional atom is skipped; sixty in the next check
    // leave room for each of them.
    EXPECT_TRUE(sala::re(p, std::string(30, 'a') + std::string(30, 'b')));
    EXPECT_TRUE(sala::re(p, std::string(60, 'A')));
}

TEST(Re, HugeInputsAreRefusedNotStalled) {
    const std::string grande(1 << 13, 'a');
    // The text does contain the pattern, starting at character 8,192, so false here means refusal
    // and not a failed search. 8,193 atoms against 24,577 characters would be about 201 million
    // combinations.
    EXPECT_FALSE(sala::re(grande + "b", grande + grande + "b" + grande));
    // The same kind of long text is accepted with a pattern of 64 atoms: the product of the two
    // sizes counts, not the length of the text alone.
    EXPECT_TRUE(sala::re(grande.substr(0, 64), grande));
}

TEST(Info, Table) {
    // The catalogue mixes usable records with a bare number, two ids that differ in case, a record
    // without an id and fields of the wrong type, so each fallback of the look-up is reached.
    const Json cat = Json::parse(R"({"weapons":[
        7,
        {"id":"AK-X","key":"ak-chave","name":"Maiusc","item":103119},
        {"id":"ak-x","name":"AK","className":"AssaultRifle","item":103050,"damage":33.5,
         "ext":[{"Type":"Silencer"},{"Type":3},"x",{"Type":"Scope"}]},
        {"key":"Só-Chave","name":"SK","item":1.5,"damage":"9"},
        {"id":"k5","name":"Catalogo K5","item":1}]})");
    EXPECT_EQ(sala::info(&cat, "AK-X")->name, "AK"); // capitals find the lower-case id
    const Info ak = *sala::info(&cat, "ak-x");
    EXPECT_EQ(ak.id, "ak-x");
    EXPECT_EQ(ak.className, "AssaultRifle");
    // Extensions without a text "Type" are dropped, here the number 3 and the bare "x"; the others
    // keep their order.
    EXPECT_EQ(ak.ext, (std::vector<std::string>{"Silencer", "Scope"}));
    EXPECT_EQ(ak.item, 103050);
    EXPECT_DOUBLE_EQ(ak.damage, 33.5);
    EXPECT_FALSE(ak.builtin);
    // The query is lower-cased before comparison, so it cannot equal the stored id "AK-X". It does
    // equal the key "ak-chave", and the result carries the record's own id.
    const Info m = *sala::info(&cat, "AK-CHAVE"); // an id in capitals only through its key
    EXPECT_EQ(m.name, "Maiusc");
    EXPECT_EQ(m.id, "AK-X");
    const Info s = *sala::info(&cat, "SÓ-CHAVE");
    // This record has no id, so the result takes the query's spelling, capitals included. The
    // match itself ignores case, also for the accented letter.
    EXPECT_EQ(s.id, "SÓ-CHAVE");
    // 1.5 is not an integer and "9" is text, so both fall back to 0 rather than being rounded or
    // converted.
    EXPECT_EQ(s.item, 0);
    EXPECT_EQ(s.damage, 0);
    EXPECT_EQ(s.className, "");

    // Built-ins come first, by exact key, from their own records.
    const Info k5 = *sala::info(&cat, "k5");
    EXPECT_TRUE(k5.builtin);
    EXPECT_EQ(k5.name, "K-5");
    EXPECT_EQ(k5.item, 202003);
    EXPECT_DOUBLE_EQ(k5.damage, 17);
    EXPECT_EQ(k5.className, "");
    // "K5" is not the exact key of a built-in, so the search moves on to the catalogue, where the
    // lower-cased query finds the record that the built-in hides from "k5".
    EXPECT_EQ(sala::info(&cat, "K5")->name, "Catalogo K5");
    // Built-ins do not depend on a catalogue, so a null pointer is valid input; other ids then
    // give an empty result.
    EXPECT_TRUE(sala::info(nullptr, "aug")->builtin);
    EXPECT_EQ(sala::info(nullptr, "aug")->id, "aug");

    EXPECT_FALSE(sala::info(nullptr, "ak-x"));
    EXPECT_FALSE(sala::info(&cat, "nada"));
    // "weapons" is an object here instead of an array, so it counts as having no records even
    // though "ak-x" is one of its keys.
    const Json sem = Json::parse(R"({"weapons":{"ak-x":{}}})");
    EXPECT_FALSE(sala::info(&sem, "ak-x"));
}

} // namespace
