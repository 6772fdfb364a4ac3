// The compiled form of a script: three flat tables of expression, statement and function
// records that refer to each other by 32-bit ids. Immutable once built and shared.
#pragma once

#include "core/js/value.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace core::js {

using ExprId = uint32_t;
using StmtId = uint32_t;
using FunctionId = uint32_t;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

enum class ExprKind : uint8_t {
    NumberLiteral, TextLiteral, BooleanLiteral, NullLiteral, This, Identifier, PatternLiteral,
    ArrayLiteral, ObjectLiteral, FunctionExpr, Member, Index, Call, New, Unary, TypeOf, Delete,
    Update, Binary, And, Or, Assign, Conditional, Sequence
};

enum class UnaryOp : uint8_t { Negate, Plus, Not, BitNot, Void };

enum class BinaryOp : uint8_t {
    Add, Sub, Mul, Div, Mod, Shl, Shr, UShr, Less, Greater, LessEq, GreaterEq, Eq, NotEq,
    StrictEq, StrictNotEq, BitAnd, BitOr, BitXor, In, InstanceOf
};
inline constexpr uint8_t kPlainAssign = 255;

// One expression. Which fields mean what depends on the kind:
//   NumberLiteral: number; TextLiteral, Identifier: text; BooleanLiteral: flag;
//   PatternLiteral: text (body), text2 (flags); ArrayLiteral: list (kNone for a hole);
//   ObjectLiteral: keys with list as the values; FunctionExpr: a (FunctionId);
//   Member: a (object), text (name); Index: a (object), b (index);
//   Call, New: a (callee), list (arguments); Unary: op, a; TypeOf, Delete: a;
//   Update: a (target), number (delta), flag (prefix); Binary: op, a, b; And, Or: a, b;
//   Assign: op (kPlainAssign or a BinaryOp), a (target), b (value);
//   Conditional: a (test), b (then), c (otherwise); Sequence: a (first), b (second).
struct Expr {
    ExprKind kind{};
    uint8_t op = 0;
    bool flag = false;
    double number = 0;
    uint32_t a = kNone, b = kNone, c = kNone;
    Text text, text2;
    std::vector<uint32_t> list;
    std::vector<Text> keys;
};

enum class StmtKind : uint8_t {
    Empty, Expression, Var, If, For, ForIn, While, DoWhile, Return, Break, Continue, Throw, Try,
    Switch, Block, Labelled
};

struct Declarator {
    Text name;
    ExprId init = kNone;
};

struct SwitchCase {
    ExprId test = kNone;  // kNone: default
    std::vector<StmtId> body;
};

// One statement. Fields by kind:
//   Expression: a (expr); Var: declarators; If: a (test), b (then), c (otherwise);
//   For: d (init statement), a (test), b (update), c (body);
//   ForIn: a (target), b (object), c (body), flag (of); While: a (test), c (body);
//   DoWhile: c (body), a (test); Return, Throw: a (value); Break, Continue: label (has_label);
//   Try: body, has_catch with catch_param (has_param) and catch_body, has_finally with
//   finally_body; Switch: a (discriminant), cases; Block: body; Labelled: label, c (body).
struct Stmt {
    StmtKind kind{};
    bool flag = false;
    bool has_label = false;
    bool has_catch = false;
    bool has_param = false;
    bool has_finally = false;
    uint32_t a = kNone, b = kNone, c = kNone, d = kNone;
    Text label;
    std::vector<Declarator> declarators;
    std::vector<StmtId> body;
    Text catch_param;
    std::vector<StmtId> catch_body;
    std::vector<StmtId> finally_body;
    std::vector<SwitchCase> cases;
};

struct FunctionDef {
    std::vector<Text> params;
    std::vector<StmtId> body;
    std::vector<Text> vars;
    std::vector<std::pair<Text, FunctionId>> functions;
    bool has_name = false;
    Text name;
    bool needs_arguments = false;
};

struct ScriptProgram {
    std::vector<Expr> expressions;
    std::vector<Stmt> statements;
    std::vector<FunctionDef> functions;  // the last one is the main code
};

using SharedProgram = std::shared_ptr<const ScriptProgram>;

// The 28 words no name may be.
bool is_reserved_word(std::string_view word);

}  // namespace core::js
