// Random sequences of design-system commands on generated sheets (2 to 4 sheets, with axes,
// scales and references), mixed with token bindings and the landed command kinds, on a generated
// page with the delta self-check installed. After every success the sheets parse and carry no
// halting problem that was not there before ("Update tokens" excepted); after the commands that
// change values, names, picks or scopes every bound layer shows what its tokens resolve to now;
// undoing everything gives back the first sheets and print.
#include <gtest/gtest.h>

#include <array>

#include "doc/bl/print.h"
#include "doc/ds/parse.h"
#include "editor/command/ds_run.h"
#include "editor/command/testing/sequence.h"
#include "editor/props/scope.h"
#include "editor/props/slots.h"
#include "editor/structure/testing/settling.h"

namespace pelm::editor::command {
namespace {

using C = DsCommand;
using doc::delta::testing::Rng;

// Gives 10% to 89%, so a drawn value is never at either end of the percent range.
std::string pct(Rng& r) { return std::to_string(10 + r.below(80)) + "%"; }
std::string hex(Rng& r) {
  static const char* D = "0123456789ABCDEF";
  std::string s = "#";
  for (int i = 0; i < 6; ++i) s += D[r.below(16)];
  return s;
}

// "default" with axes, a scale, plain, moded and referring tokens; 1 to 3 brands overriding some.
std::vector<std::pair<std::string, std::optional<std::string>>> random_sheets(Rng& r) {
  // The default sheet declares both axes. The brand sheets below declare only `tone`, so scopes
  // differ in the axes their own sheet states.
  std::string d = "ds:v1\n// generated\nmodes {\n  size: [small, large]\n  tone: [calm, loud, wild]\n}\n";
  d += "spacing: tshirt(number(4, 8))\n";
  // Each color carries a trailing comment, so the text edits run on sheets that have more than
  // bare statements.
  for (int i = 0; i < 5; ++i) d += "color.c" + std::to_string(i) + ": " + hex(r) + "   // c" + std::to_string(i) + "\n";
  for (int i = 0; i < 4; ++i)
    d += "opacity.o" + std::to_string(i) + " {\n  $default: " + pct(r) + ",\n  size.large: " + pct(r) + "\n}\n";
  // References point only at the plain colors c0 to c4, so the generated sheet starts without
  // cycles or missing targets.
  for (int i = 0; i < 3; ++i)
    d += "color.r" + std::to_string(i) + ": $color.c" + std::to_string(r.below(5)) + "\n";
  std::vector<std::pair<std::string, std::optional<std::string>>> out{{"default", d}};
  // `n` is drawn once in the loop's initializer, giving 1 to 3 brands; drawing it in the condition
  // would give a new limit on each turn.
  for (uint32_t b = 0, n = 1 + r.below(3); b < n; ++b) {
    std::string t = "ds:v1\nmodes {\n  tone: [calm, loud, wild]\n}\n";
    // Both overrides name tokens the default sheet has (c0 to c4, o0 to o3), so a brand changes
    // existing tokens rather than adding its own.
    t += "color.c" + std::to_string(r.below(5)) + ": " + hex(r) + "\n";
    t += "opacity.o" + std::to_string(r.below(4)) + ": " + pct(r) + "\n";
    out.emplace_back("brand" + std::to_string(b), t);
  }
  return out;
}

// The ranges run one past what random_sheets writes: `color.c5` and `opacity.o4` do not exist at
// the start, so commands also meet unknown tokens. The default branch takes two of the five rolls,
// which makes opacity names the most frequent.
std::string token(Rng& r) {
  switch (r.below(5)) {
    case 0: return "color.c" + std::to_string(r.below(6));
    case 1: return "color.r" + std::to_string(r.below(3));
    case 2: return "spacing.md";
    default: return "opacity.o" + std::to_string(r.below(5));
  }
}

// Gives `size` in 50 of 100 draws, `tone` in 40 and `theme`, which the generated sheets do not
// declare, in 10.
std::string axis(Rng& r) { return r.chance(50) ? "size" : (r.chance(80) ? "tone" : "theme"); }
// Drawn without regard to the axis, so pairs such as `size.wild` occur and have to be refused
// cleanly. `dark` and `x` belong to neither generated axis.
std::string mode(Rng& r) {
  static const char* M[] = {"small", "large", "calm", "loud", "wild", "dark", "x"};
  return M[r.below(7)];
}

// Draws one command from the current state. Of the twenty rolls, SetValue takes two (7 and 8) and
// SetMode takes the two left to the default branch; the other kinds get one each. Many draws are
// meant to be refusable, since the test checks the page after refusals too.
DsCommand random_ds(Rng& r, const session::Session& s) {
  testing::Picker p{r, s};
  const std::vector<std::string> brands = props::brands(s.design_systems.sheets);
  // No brand comes back in one draw of five, and whenever the session has no brands, which also
  // keeps below() from being called with zero.
  const auto brand = [&]() -> std::optional<std::string> {
    if (brands.empty() || r.chance(20)) return std::nullopt;
    return brands[r.below(static_cast<uint32_t>(brands.size()))];
  };
  switch (r.below(20)) {
    case 0: return C{C::Create{token(r) + "x" + std::to_string(r.below(9)), r.chance(50) ? hex(r) : pct(r), brand(), std::nullopt}};
    case 1: return C{C::CreateFrom{p.ids(), r.chance(50) ? "" : "opacity.n" + std::to_string(r.below(9)), props::PropPath{props::PathCase::Opacity}}};
    case 2: return C{C::Duplicate{token(r)}};
    case 3: return C{C::Rename{token(r), token(r) + "z"}};
    case 4: return C{C::RenameGroup{r.chance(50) ? "color" : "opacity", r.chance(50) ? "tint" : "alpha"}};
    case 5: return C{C::Delete{token(r), r.chance(50)}};
    case 6: return C{C::DeleteGroup{r.chance(50) ? "color.c1" : "opacity", r.chance(70)}};
    // The value is drawn apart from the token's type, so a color may be offered to an opacity
    // token and take the type refusal of set_in_place.
    case 7:
    case 8: return C{C::SetValue{token(r), r.chance(50) ? hex(r) : pct(r),
                                 r.chance(40) ? std::optional(DsPicks{{axis(r), mode(r)}}) : std::nullopt}};
    case 9: return C{C::ClearMode{"opacity.o" + std::to_string(r.below(5)), {{"size", "large"}}}};
    case 10: return C{C::SetDescription{token(r), r.chance(70) ? std::optional(r.text()) : std::nullopt}};
    // The added "2" makes a name the generated axes do not have, such as `large2`, so the first
    // such command is not a duplicate.
    case 11: return C{C::AddMode{axis(r), mode(r) + "2"}};
    case 12: return C{C::RemoveMode{axis(r), mode(r)}};
    case 13: {
      // For `size` the old name is one of that axis's two generated modes. For `tone` it comes
      // from all seven names, of which three fit, so this kind sees both successes and refusals.
      const bool size = r.chance(50);
      return C{C::RenameMode{size ? "size" : "tone", size ? (r.chance(50) ? "small" : "large") : mode(r), mode(r) + "n"}};
    }
    // Only three names are used, and RenameAxis draws its targets from the same three, so clashes
    // between axes come up.
    case 14: return C{C::AddAxis{"ax" + std::to_string(r.below(3)), {"a", "b"}}};
    case 15: return C{C::RemoveAxis{axis(r)}};
    case 16: return C{C::RenameAxis{axis(r), "ax" + std::to_string(r.below(3))}};
    case 17: return C{C::SetSystem{r.chance(30) ? std::vector<doc::Id>{} : p.ids(), brand()}};
    default: return C{C::SetMode{r.chance(30) ? std::vector<doc::Id>{} : p.ids(), axis(r),
                                 r.chance(70) ? std::optional(mode(r)) : std::nullopt}};
  }
}

// Every slot bound to a token that resolves shows the token's value now.
::testing::AssertionResult layers_follow(const session::Session& s) {
  // Resolves each bound token afresh in the layer's own scope and compares it with what the slot
  // stores. Tokens that do not resolve, or resolve to another type, are passed over.
  for (uint64_t i = 0; i < s.index.nodes.size(); ++i) {
    const doc::Element* el = s.index.element(s.document, i);
    if (!el || !props::has_tokens(*el)) continue;
    const doc::ds::DsScope scope = props::scope_at(s, i);
    // The visitor hands out slots that can be written, so it walks a clone and the const session
    // stays untouched.
    doc::Element copy = el->shallow_clone();
    std::string fault;
    props::visit(copy, [&](session::Slot& slot) {
      if (const auto* n = std::get_if<session::Slot::Number>(&slot.v); n && n->value->token) {
        const auto v = props::resolve(s.design_systems.sheets, std::string(*n->value->token), scope);
        const auto* num = v ? std::get_if<doc::ds::TokenValue::Number>(&v->v) : nullptr;
        // The token's number goes through `hold` for the slot's kind before the exact comparison,
        // so both sides are in the form the slot stores.
        if (num && session::hold(n->kind, num->value) != n->value->value)
          fault = "$" + std::string(*n->value->token) + " shows " + std::to_string(n->value->value);
      }
      if (const auto* c = std::get_if<session::Slot::PaintColor>(&slot.v))
        if (const auto* t = c->color->get_if<doc::ColorSpec::Token>()) {
          const auto v = props::resolve(s.design_systems.sheets, t->token, scope);
          const auto* col = v ? std::get_if<doc::ds::TokenValue::Color>(&v->v) : nullptr;
          // A bound paint keeps its shown color in the fallback. Only red, green and blue are
          // compared, and a paint without a fallback is skipped.
          if (col && t->fallback &&
              (t->fallback->r != col->color.r || t->fallback->g != col->color.g || t->fallback->b != col->color.b))
            fault = "$" + t->token + " shows " + t->fallback->to_hex();
        }
    });
    if (!fault.empty()) return ::testing::AssertionFailure() << "element " << i << ": " << fault;
  }
  return ::testing::AssertionSuccess();
}

// Picks the kinds after which layers_follow is run. Delete counts only when it detaches. The kinds
// under `default` still get the sheet checks and the page check after each step.
bool follows_layers(const DsCommand& c) {
  switch (c.kind()) {
    case DsKind::SetValue:
    case DsKind::Rename:
    case DsKind::RemoveMode:
    case DsKind::RenameAxis:
    case DsKind::SetSystem:
      return true;
    case DsKind::Delete:
      return std::get<C::Delete>(c.v).detach;
    default:
      return false;
  }
}

// Binds to opacity or to the first fill's color with equal chance. The token is drawn regardless
// of its type, so some binds are refused.
Command bind(Rng& r, const session::Session& s) {
  testing::Picker p{r, s};
  if (r.chance(50)) return Command{ApplyToken{p.ids(), token(r), props::PropPath{props::PathCase::Opacity}}};
  return Command{ApplyToken{p.ids(), token(r), props::PropPath::fill(0, props::PaintField{props::PaintCode::Color})}};
}

TEST(DsSequence, RandomCommandsKeepSheetsCleanAndLayersFollowing) {
  // Successes per kind, summed over all seeds and indexed by the kind's number. The closing loop
  // wants a count above zero for each kind before AdoptFiles, so a new kind placed there must also
  // be drawn by random_ds.
  std::array<int, 20> applied{};
  // Fixed seeds make a failure repeatable; the traces name the seed and the step.
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Rng r{seed};
    structure::testing::Live live(structure::testing::random_page(r, 60, false));
    session::Session& s = live.s;
    auto ds = s.design_systems.with_files(random_sheets(r));
    ASSERT_TRUE(ds) << ds.error();
    s.set_design_systems(std::move(*ds));
    // The reference is taken after the generated sheets are in, so undoing the whole stack has to
    // arrive at these sheets and this print.
    const auto first_sheets = s.design_systems.texts();
    const std::string first = doc::bl::print(s.document);
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      // Of 100 rolls, 8 undo, 4 redo, 18 bind a token, 10 run another command kind and 60 run a
      // design-system command.
      const uint32_t roll = r.below(100);
      if (roll < 8) {
        live.take(s.undo());
      } else if (roll < 12) {
        live.take(s.redo());
      } else if (roll < 30) {
        live.take(s.execute(wrap(bind(r, s))));
      } else if (roll < 40) {
        live.take(s.execute(wrap(testing::random_command(r, s))));
      } else {
        const DsCommand c = random_ds(r, s);
        // Read before the command runs, since a success replaces the set they belong to.
        const auto halts = s.design_systems.halts();
        auto u = s.execute(wrap(Command{DesignSystem{c}}));
        live.take(u);
        if (u) {
          ++applied[static_cast<size_t>(c.kind())];
          for (const auto& [name, text] : s.design_systems.texts())
            ASSERT_TRUE(doc::ds::parse(text)) << name << "\n" << text;
          // Takes away one equal entry for each earlier halt, so repeats count: with one problem A
          // before and two after, one A is left and the check fails. The message may call front()
          // because it is only built when `left` is not empty.
          std::vector<std::string> left = s.design_systems.halts();
          for (const std::string& h : halts)
            if (auto it = std::ranges::find(left, h); it != left.end()) left.erase(it);
          EXPECT_TRUE(left.empty()) << "kind " << static_cast<int>(c.kind()) << " added " << left.front();
          if (follows_layers(c)) {
            EXPECT_TRUE(layers_follow(s)) << "kind " << static_cast<int>(c.kind());
          }
        }
      }
      // Runs after each step, also after refusals and empty undos, so damage shows at the step
      // that caused it.
      ASSERT_TRUE(live.check());
    }
    while (!s.journal.undo_stack.empty()) live.take(s.undo());
    // The undo loop has emptied the stack, so any text or element change that a command failed to
    // record shows up here.
    EXPECT_EQ(s.design_systems.texts(), first_sheets);
    EXPECT_EQ(doc::bl::print(s.document), first);
    ASSERT_TRUE(live.check());
  }
  // The sequences apply every kind but the two "Update tokens" ones (some only rarely), so the
  // checks above see them all.
  for (size_t k = 0; k < static_cast<size_t>(DsKind::AdoptFiles); ++k) EXPECT_GT(applied[k], 0) << "kind " << k << " never applied";
}

}  // namespace
}  // namespace pelm::editor::command
