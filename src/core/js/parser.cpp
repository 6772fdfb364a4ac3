/*
 * Builds a script program from a token list by recursive descent, with one climbing loop for the
 * binary operators. Statements, expressions and functions go into flat lists of the program and
 * refer to each other by index, children being stored before their parents. Along the way a stack
 * of scopes gathers the variables and functions each function declares, wherever in its body they
 * stand. Recursion is measured against a stack allowance, so deep nesting ends in an error. The
 * first error passes up through every caller and ends the parse, so nothing is rolled back.
 */
#include "core/js/parser.hpp"

#include "core/js/convert.hpp"

#include <array>

namespace core::js {

namespace {

// Words that cannot name a variable, function, parameter or label. `of` is absent, since it has a
// meaning in a loop header alone, and primary() handles `this`, `null`, `true` and `false` itself.
constexpr std::array<std::string_view, 28> kReserved = {
    "break", "case", "catch", "continue", "default", "delete", "do", "else", "finally", "for",
    "function", "if", "in", "instanceof", "new", "return", "switch", "throw", "try", "typeof",
    "var", "void", "while", "with", "let", "const", "class", "debugger"};

// What one function declares, gathered while its body is read. Blocks open no scope of their own,
// so a `let` inside braces lands in the same list as a `var` at the top.
struct FunctionScope {
    std::vector<Text> vars;
    std::vector<std::pair<Text, FunctionId>> functions;
    bool needs_arguments = false;
};

template <class T>
using Parsed = Checked<T, std::string>;

class Parser {
public:
    // The list must end with an End token, as lex() delivers it: current() indexes without a
    // check, and loops rely on meeting End.
    Parser(std::vector<Token> tokens, uintptr_t base, uint64_t allowance)
        : tokens_(std::move(tokens)), stack_base_(base), stack_allowance_(allowance) {}

    // Good for one call, as the result is moved out of the object.
    Parsed<ScriptProgram> program() {
        scopes_.emplace_back();
        std::vector<StmtId> body;
        while (current().kind != TokenKind::End) {
            auto s = statement();
            if (!s) return std::unexpected(s.error());
            body.push_back(*s);
        }
        FunctionScope scope = pop_scope();
        FunctionDef main;
        main.body = std::move(body);
        main.vars = std::move(scope.vars);
        main.functions = std::move(scope.functions);
        // Functions met in the script were stored as they were finished, so the main one is always
        // the last in the list.
        out_.functions.push_back(std::move(main));
        return std::move(out_);
    }

private:
    // ---- token access
    const Token& current() const { return tokens_[pos_]; }
    // On the last token it returns that token again instead of reading past the list.
    const Token& peek() const { return tokens_[pos_ + 1 < tokens_.size() ? pos_ + 1 : pos_]; }
    void advance() {
        // Stays on the last token, so current() is valid even after End has been reached.
        if (pos_ + 1 < tokens_.size()) ++pos_;
    }
    Token next_token() {
        Token t = current();
        advance();
        return t;
    }
    bool at_punctuator(std::string_view p) const {
        return current().kind == TokenKind::Punctuator && current().punctuator == p;
    }
    // Compares names alone: a quoted "if" has the kind Text and never passes for the keyword.
    bool at_word(std::string_view w) const { return current().kind == TokenKind::Name && current().text == w; }
    bool accept_keyword(std::string_view w) {
        if (!at_word(w)) return false;
        advance();
        return true;
    }
    void skip_semicolon() {
        if (at_punctuator(";")) advance();
    }
    FunctionScope& current_scope() {
        if (scopes_.empty()) scopes_.emplace_back();
        return scopes_.back();
    }
    FunctionScope pop_scope() {
        if (scopes_.empty()) return {};
        FunctionScope s = std::move(scopes_.back());
        scopes_.pop_back();
        return s;
    }

    std::unexpected<std::string> error_at(uint32_t line, std::string_view message) const {
        return std::unexpected("line " + std::to_string(line) + ": " + std::string(message));
    }
    std::unexpected<std::string> error_here(std::string_view message) const { return error_at(current().line, message); }
    // Words the error after the kind of the current token. End leaves the switch for the general
    // message, because there is no token to quote.
    std::unexpected<std::string> unexpected_token() const {
        const Token& t = current();
        switch (t.kind) {
            case TokenKind::End: break;
            case TokenKind::Number: return error_here(number_to_text(t.number) + " does not belong here");
            case TokenKind::Text: return error_here("a text in quotes does not belong here");
            case TokenKind::Name: return error_here("\"" + std::string(t.text.view()) + "\" does not belong here");
            case TokenKind::Punctuator:
                return error_here("\"" + std::string(t.punctuator) + "\" does not belong here");
            case TokenKind::Pattern: return error_here("a pattern does not belong here");
        }
        return error_here("the script ends too early");
    }
    // Measures how far the stack has moved since stack_base_, in either direction, so it does not
    // matter which way the stack grows. The recursive paths pass through statement(),
    // assignment(), unary() or the `new` branch of postfix(), and each of these calls it. A new
    // recursive path needs a call as well.
    Parsed<void> guard() const {
        uintptr_t here = stack_position();
        uintptr_t distance = here > stack_base_ ? here - stack_base_ : stack_base_ - here;
        if (distance / kStackGrowth > stack_allowance_) return std::unexpected(std::string(kNestedTooDeeply));
        return {};
    }
    Parsed<void> expect(std::string_view p) {
        if (!at_punctuator(p)) return unexpected_token();
        advance();
        return {};
    }

    // The id is the position in the list. Adding may move the list in memory, so keep ids across
    // calls and not references to expressions.
    ExprId add_expression(Expr e) {
        out_.expressions.push_back(std::move(e));
        return ExprId(out_.expressions.size() - 1);
    }
    StmtId add_statement(Stmt s) {
        out_.statements.push_back(std::move(s));
        return StmtId(out_.statements.size() - 1);
    }

    // For names being declared or used as labels. After a dot member_name() applies instead, which
    // accepts reserved words too.
    Parsed<Text> identifier() {
        if (current().kind != TokenKind::Name || is_reserved_word(current().text.view())) return unexpected_token();
        return next_token().text;
    }

    // ---- statements
    Parsed<StmtId> statement() {
        if (auto g = guard(); !g) return std::unexpected(g.error());
        // Stays valid after advance(), which moves pos_ and leaves the tokens alone; it goes on
        // naming the first token of the statement.
        const Token& t = current();
        // Needs two tokens to tell `outer: for (...)` from an expression that starts with a name.
        // A reserved word before the colon is refused by identifier().
        if (t.kind == TokenKind::Name && peek().kind == TokenKind::Punctuator && peek().punctuator == ":") {
            auto label = identifier();
            if (!label) return std::unexpected(label.error());
            advance();
            auto body = statement();
            if (!body) return body;
            Stmt s;
            s.kind = StmtKind::Labelled;
            s.label = *label;
            s.has_label = true;
            s.c = *body;
            return add_statement(std::move(s));
        }
        // A brace at the start of a statement opens a block, never an object literal, because this
        // test comes before expression() is tried.
        if (at_punctuator("{")) {
            auto body = block();
            if (!body) return std::unexpected(body.error());
            Stmt s;
            s.kind = StmtKind::Block;
            s.body = std::move(*body);
            return add_statement(std::move(s));
        }
        if (at_punctuator(";")) {
            advance();
            // Even an empty statement gets a node, since the caller needs an id to put into its
            // list.
            return add_statement(Stmt{});
        }
        if (t.kind == TokenKind::Name) {
            std::string_view w = t.text.view();
            if (w == "with" || w == "class") return error_here("\"" + std::string(w) + "\" is not supported");
            // Each of these steps over the keyword first, so the called method starts at the token
            // after it. Words without a branch here go on to expression(), where `typeof` is fine
            // and a stray `else` is refused.
            if (w == "if") return advance(), if_statement();
            if (w == "do") return advance(), do_statement();
            if (w == "while") return advance(), while_statement();
            if (w == "for") return advance(), for_statement();
            if (w == "var" || w == "let" || w == "const") return advance(), var_statement();
            if (w == "function") return advance(), function_declaration();
            if (w == "return") return advance(), return_statement();
            if (w == "break") return advance(), jump(StmtKind::Break);
            if (w == "continue") return advance(), jump(StmtKind::Continue);
            if (w == "throw") return advance(), throw_statement();
            if (w == "try") return advance(), try_statement();
            if (w == "switch") return advance(), switch_statement();
            if (w == "debugger") {
                advance();
                if (auto e = end_statement(); !e) return std::unexpected(e.error());
                return add_statement(Stmt{});
            }
        }
        auto e = expression();
        if (!e) return std::unexpected(e.error());
        if (auto end = end_statement(); !end) return std::unexpected(end.error());
        Stmt s;
        s.kind = StmtKind::Expression;
        s.a = *e;
        return add_statement(std::move(s));
    }

    // A statement ends at a semicolon, or without one before "}", at the end of the script or at a
    // line break. So `a = 1` and `b = 2` may stand on two lines, while on one line the `b` is an
    // error. The "}" is left for block() to take.
    Parsed<void> end_statement() {
        if (at_punctuator(";")) {
            advance();
            return {};
        }
        if (at_punctuator("}") || current().kind == TokenKind::End || current().newline_before) return {};
        return unexpected_token();
    }

    // Takes both braces and returns the bare list, so function, try, catch and finally bodies can
    // hold it directly without a Block node.
    Parsed<std::vector<StmtId>> block() {
        if (!at_punctuator("{")) return unexpected_token();
        advance();
        std::vector<StmtId> list;
        for (;;) {
            if (at_punctuator("}")) {
                advance();
                return list;
            }
            // Without this test a script that breaks off inside a block would report a general
            // error with no hint at the missing brace.
            if (current().kind == TokenKind::End) return error_here("a \"}\" is missing");
            auto s = statement();
            if (!s) return std::unexpected(s.error());
            list.push_back(*s);
        }
    }

    Parsed<ExprId> paren_expression() {
        if (auto p = expect("("); !p) return std::unexpected(p.error());
        // Within parentheses `in` is an ordinary operator again, whatever the surroundings said.
        bool saved = no_in_;
        no_in_ = false;
        auto e = expression();
        no_in_ = saved;
        if (!e) return e;
        if (auto p = expect(")"); !p) return std::unexpected(p.error());
        return e;
    }

    Parsed<StmtId> if_statement() {
        auto test = paren_expression();
        if (!test) return std::unexpected(test.error());
        auto then = statement();
        if (!then) return then;
        Stmt s;
        s.kind = StmtKind::If;
        s.a = *test;
        s.b = *then;
        // The innermost if looks for `else` first, so in `if (a) if (b) x(); else y();` the else
        // belongs to `if (b)`.
        if (accept_keyword("else")) {
            auto other = statement();
            if (!other) return other;
            s.c = *other;
        }
        return add_statement(std::move(s));
    }

    Parsed<StmtId> do_statement() {
        auto body = statement();
        if (!body) return body;
        if (!accept_keyword("while")) return unexpected_token();
        auto test = paren_expression();
        if (!test) return std::unexpected(test.error());
        // The semicolon is optional here even with no line break, so `do x(); while (y) z();` is
        // accepted.
        skip_semicolon();
        Stmt s;
        s.kind = StmtKind::DoWhile;
        s.c = *body;
        s.a = *test;
        return add_statement(std::move(s));
    }

    Parsed<StmtId> while_statement() {
        auto test = paren_expression();
        if (!test) return std::unexpected(test.error());
        auto body = statement();
        if (!body) return body;
        Stmt s;
        s.kind = StmtKind::While;
        s.a = *test;
        s.c = *body;
        return add_statement(std::move(s));
    }

    // Serves both the var statement and the loop header. `var`, `let` and `const` are treated
    // alike: the name goes once into the list of the enclosing function, however often it is
    // declared, while every declarator is kept for its initial value.
    Parsed<std::vector<Declarator>> declarations() {
        std::vector<Declarator> list;
        for (;;) {
            auto name = identifier();
            if (!name) return std::unexpected(name.error());
            // Used up before assignment() runs. A function in the initial value pushes a new
            // scope, which can move scopes_ and leave this reference dangling.
            auto& vars = current_scope().vars;
            bool known = false;
            for (auto& v : vars)
                if (v == *name) known = true;
            if (!known) vars.push_back(*name);
            Declarator d;
            d.name = *name;
            if (at_punctuator("=")) {
                advance();
                // Reads an assignment and not a full expression, because the comma has to separate
                // declarators here.
                auto init = assignment();
                if (!init) return std::unexpected(init.error());
                d.init = *init;
            }
            list.push_back(std::move(d));
            if (!at_punctuator(",")) return list;
            advance();
        }
    }

    Parsed<StmtId> var_statement() {
        auto list = declarations();
        if (!list) return std::unexpected(list.error());
        if (auto e = end_statement(); !e) return std::unexpected(e.error());
        Stmt s;
        s.kind = StmtKind::Var;
        s.declarators = std::move(*list);
        return add_statement(std::move(s));
    }

    Parsed<StmtId> for_statement() {
        if (auto p = expect("("); !p) return std::unexpected(p.error());
        // Without the flag, `k in o` in `for (k in o)` would be swallowed as one comparison and
        // the loop form would go unnoticed.
        no_in_ = true;
        enum { None, VarPart, ExprPart } part = None;
        std::vector<Declarator> decls;
        ExprId head = kNone;
        if (at_word("var") || at_word("let") || at_word("const")) {
            advance();
            auto d = declarations();
            if (!d) return std::unexpected(d.error());
            decls = std::move(*d);
            part = VarPart;
        } else if (!at_punctuator(";")) {
            auto e = expression();
            if (!e) return std::unexpected(e.error());
            head = *e;
            part = ExprPart;
        }
        // From here on `in` is an operator again for the loop's object, test, update and body.
        no_in_ = false;
        // `of` is an ordinary name elsewhere; its place after the loop's first part gives it this
        // meaning.
        if (at_word("in") || at_word("of")) {
            bool of = at_word("of");
            advance();
            ExprId target = kNone;
            if (part == ExprPart) {
                // An expression must be something that can be assigned to, so `for (a + b in c)`
                // is refused. A declaration must be a single name without an initial value.
                auto k = out_.expressions[head].kind;
                if (k == ExprKind::Identifier || k == ExprKind::Member || k == ExprKind::Index) target = head;
            } else if (part == VarPart && decls.size() == 1 && decls[0].init == kNone) {
                // The declared name gets an Identifier node of its own, so the target is an
                // expression in both forms of the loop.
                Expr id;
                id.kind = ExprKind::Identifier;
                id.text = decls[0].name;
                target = add_expression(std::move(id));
            }
            if (target == kNone) return error_here("this loop has no variable to count with");
            auto object = expression();
            if (!object) return std::unexpected(object.error());
            if (auto p = expect(")"); !p) return std::unexpected(p.error());
            auto body = statement();
            if (!body) return body;
            Stmt s;
            s.kind = StmtKind::ForIn;
            s.a = target;
            s.b = *object;
            s.c = *body;
            s.flag = of;
            return add_statement(std::move(s));
        }
        // In `for (var i = 0; i < 3; i++) f(i);` d holds the Var statement, a the test, b the
        // update and c the body. Parts left out keep their default values.
        Stmt s;
        s.kind = StmtKind::For;
        if (part == VarPart) {
            Stmt init;
            init.kind = StmtKind::Var;
            init.declarators = std::move(decls);
            s.d = add_statement(std::move(init));
        } else if (part == ExprPart) {
            // A starting expression is wrapped in a statement, so d refers to a statement in both
            // cases.
            Stmt init;
            init.kind = StmtKind::Expression;
            init.a = head;
            s.d = add_statement(std::move(init));
        }
        if (auto p = expect(";"); !p) return std::unexpected(p.error());
        if (!at_punctuator(";")) {
            auto test = expression();
            if (!test) return std::unexpected(test.error());
            s.a = *test;
        }
        if (auto p = expect(";"); !p) return std::unexpected(p.error());
        if (!at_punctuator(")")) {
            auto update = expression();
            if (!update) return std::unexpected(update.error());
            s.b = *update;
        }
        if (auto p = expect(")"); !p) return std::unexpected(p.error());
        auto body = statement();
        if (!body) return body;
        s.c = *body;
        return add_statement(std::move(s));
    }

    Parsed<StmtId> function_declaration() {
        auto name = identifier();
        if (!name) return std::unexpected(name.error());
        auto id = function_definition(true, *name);
        if (!id) return std::unexpected(id.error());
        // By now function_definition() has removed the function's own scope, so the name is
        // entered in the enclosing one.
        current_scope().functions.emplace_back(*name, *id);
        // The declaration leaves an empty statement in its place; the function itself is found
        // through the scope's list.
        return add_statement(Stmt{});
    }

    Parsed<StmtId> return_statement() {
        Stmt s;
        s.kind = StmtKind::Return;
        // A line break after `return` ends the statement: an `x` on the next line becomes a
        // statement of its own and nothing is returned.
        if (!(at_punctuator(";") || at_punctuator("}") || current().kind == TokenKind::End || current().newline_before)) {
            auto e = expression();
            if (!e) return std::unexpected(e.error());
            s.a = *e;
        }
        if (auto e = end_statement(); !e) return std::unexpected(e.error());
        return add_statement(std::move(s));
    }

    Parsed<StmtId> jump(StmtKind kind) {
        Stmt s;
        s.kind = kind;
        // A label must stand on the same line; a name on the next line starts a new statement.
        // Whether the label exists is not checked here.
        if (current().kind == TokenKind::Name && !current().newline_before) {
            auto label = identifier();
            if (!label) return std::unexpected(label.error());
            s.label = *label;
            s.has_label = true;
        }
        if (auto e = end_statement(); !e) return std::unexpected(e.error());
        return add_statement(std::move(s));
    }

    // Unlike `return`, it must have a value: `throw;` fails in expression().
    Parsed<StmtId> throw_statement() {
        auto e = expression();
        if (!e) return std::unexpected(e.error());
        if (auto end = end_statement(); !end) return std::unexpected(end.error());
        Stmt s;
        s.kind = StmtKind::Throw;
        s.a = *e;
        return add_statement(std::move(s));
    }

    Parsed<StmtId> try_statement() {
        auto body = block();
        if (!body) return std::unexpected(body.error());
        Stmt s;
        s.kind = StmtKind::Try;
        s.body = std::move(*body);
        if (accept_keyword("catch")) {
            s.has_catch = true;
            // The name in parentheses may be left out, in which case has_param keeps its default.
            if (at_punctuator("(")) {
                advance();
                auto param = identifier();
                if (!param) return std::unexpected(param.error());
                s.has_param = true;
                s.catch_param = *param;
                if (auto p = expect(")"); !p) return std::unexpected(p.error());
            }
            auto c = block();
            if (!c) return std::unexpected(c.error());
            s.catch_body = std::move(*c);
        }
        if (accept_keyword("finally")) {
            s.has_finally = true;
            auto f = block();
            if (!f) return std::unexpected(f.error());
            s.finally_body = std::move(*f);
        }
        // Checked after both parts, since either one is enough.
        if (!s.has_catch && !s.has_finally) return error_here("\"try\" needs a \"catch\" or a \"finally\"");
        return add_statement(std::move(s));
    }

    Parsed<StmtId> switch_statement() {
        auto disc = paren_expression();
        if (!disc) return std::unexpected(disc.error());
        if (auto p = expect("{"); !p) return std::unexpected(p.error());
        Stmt s;
        s.kind = StmtKind::Switch;
        s.a = *disc;
        for (;;) {
            if (at_punctuator("}")) {
                advance();
                break;
            }
            if (current().kind == TokenKind::End) return unexpected_token();
            // Clauses stay in source order with `default` where it was written; its test keeps the
            // default value.
            SwitchCase c;
            if (accept_keyword("case")) {
                auto test = expression();
                if (!test) return std::unexpected(test.error());
                c.test = *test;
            } else if (!accept_keyword("default")) {
                return unexpected_token();
            }
            if (auto p = expect(":"); !p) return std::unexpected(p.error());
            // Stops at the next clause or the closing brace without taking it, so the outer loop
            // can decide. An empty body, as in `case 1: case 2: f();`, is fine.
            while (!(at_word("case") || at_word("default") || at_punctuator("}"))) {
                if (current().kind == TokenKind::End) return error_here("a \"}\" is missing");
                auto st = statement();
                if (!st) return std::unexpected(st.error());
                c.body.push_back(*st);
            }
            s.cases.push_back(std::move(c));
        }
        return add_statement(std::move(s));
    }

    // Shared by declarations and function expressions, and starts at the "(". Who can see the name
    // is up to the caller, as it is merely stored here.
    Parsed<FunctionId> function_definition(bool has_name, Text name) {
        if (auto p = expect("("); !p) return std::unexpected(p.error());
        std::vector<Text> params;
        for (;;) {
            if (at_punctuator(")")) {
                advance();
                break;
            }
            auto p = identifier();
            if (!p) return std::unexpected(p.error());
            params.push_back(*p);
            // A comma directly before the ")" is accepted, so `(a, b,)` has two parameters.
            if (at_punctuator(",")) advance();
            else if (!at_punctuator(")")) return unexpected_token();
        }
        // Opened after the parameters are read; they stay in a list of their own and are not
        // entered among the variables.
        scopes_.emplace_back();
        bool saved = no_in_;
        // A function body may stand inside a loop header, where the flag is set, yet `in` must
        // work normally within the body.
        no_in_ = false;
        auto body = block();
        no_in_ = saved;
        // Removed before the body is checked for failure, so each scope pushed above is also
        // popped.
        FunctionScope scope = pop_scope();
        if (!body) return std::unexpected(body.error());
        FunctionDef def;
        def.params = std::move(params);
        def.body = std::move(*body);
        def.vars = std::move(scope.vars);
        def.functions = std::move(scope.functions);
        def.needs_arguments = scope.needs_arguments;
        def.has_name = has_name;
        def.name = std::move(name);
        // Inner functions finish first and so get lower ids than the function around them.
        out_.functions.push_back(std::move(def));
        return FunctionId(out_.functions.size() - 1);
    }

    // ---- expressions
    Parsed<ExprId> expression() {
        auto left = assignment();
        if (!left) return left;
        ExprId e = *left;
        // Groups from the left: `a, b, c` becomes ((a, b), c). Places where a comma separates
        // items call assignment() instead.
        while (at_punctuator(",")) {
            advance();
            auto right = assignment();
            if (!right) return right;
            Expr s;
            s.kind = ExprKind::Sequence;
            s.a = e;
            s.b = *right;
            e = add_expression(std::move(s));
        }
        return e;
    }

    static bool is_target(ExprKind k) { return k == ExprKind::Identifier || k == ExprKind::Member || k == ExprKind::Index; }

    // Gives the operator's number, kPlainAssign for "=" and -1 for anything else. The caller tests
    // for 0 or more and stores the result in a byte, so kPlainAssign has to fit that range and
    // differ from the operators.
    static int compound_op(std::string_view p) {
        static constexpr std::pair<std::string_view, BinaryOp> ops[] = {
            {"+=", BinaryOp::Add},    {"-=", BinaryOp::Sub},    {"*=", BinaryOp::Mul},     {"/=", BinaryOp::Div},
            {"%=", BinaryOp::Mod},    {"<<=", BinaryOp::Shl},   {">>=", BinaryOp::Shr},    {">>>=", BinaryOp::UShr},
            {"&=", BinaryOp::BitAnd}, {"|=", BinaryOp::BitOr},  {"^=", BinaryOp::BitXor}};
        if (p == "=") return kPlainAssign;
        for (auto& [text, op] : ops)
            if (text == p) return int(op);
        return -1;
    }

    // Reads the left side as an ordinary operand first and judges it once the operator is seen.
    // The right side comes from a call to itself, so `a = b = c` means a = (b = c).
    Parsed<ExprId> assignment() {
        if (auto g = guard(); !g) return std::unexpected(g.error());
        auto left = binary(1);
        if (!left) return left;
        if (current().kind == TokenKind::Punctuator) {
            int op = compound_op(current().punctuator);
            if (op >= 0) {
                // `a + b = 1` is refused because its left side is a Binary node, while `(a) = 1`
                // passes since parentheses leave no node.
                if (!is_target(out_.expressions[*left].kind)) return error_here("this cannot be given a value");
                advance();
                auto right = assignment();
                if (!right) return right;
                Expr a;
                a.kind = ExprKind::Assign;
                a.op = uint8_t(op);
                a.a = *left;
                a.b = *right;
                return add_expression(std::move(a));
            }
            if (current().punctuator == "?") {
                advance();
                bool saved = no_in_;
                // Between "?" and ":" an `in` cannot belong to a loop header, so it is allowed
                // there. The part after the colon is again under the outer flag.
                no_in_ = false;
                auto then = assignment();
                no_in_ = saved;
                if (!then) return then;
                if (auto p = expect(":"); !p) return std::unexpected(p.error());
                // Calling itself makes a chain group to the right: `a ? b : c ? d : e` means a ? b
                // : (c ? d : e).
                auto other = assignment();
                if (!other) return other;
                Expr c;
                c.kind = ExprKind::Conditional;
                c.a = *left;
                c.b = *then;
                c.c = *other;
                return add_expression(std::move(c));
            }
        }
        return left;
    }

    // Level and operator of the current token as a binary operator; level 0 when none.
    int binary_level(ExprKind& kind, BinaryOp& op) const {
        const Token& t = current();
        kind = ExprKind::Binary;
        if (t.kind == TokenKind::Name) {
            if (t.text == "instanceof") return op = BinaryOp::InstanceOf, 7;
            // In the first part of a loop header `in` falls through to level 0, which ends the
            // operand and leaves the word for for_statement().
            if (t.text == "in" && !no_in_) return op = BinaryOp::In, 7;
            return 0;
        }
        if (t.kind != TokenKind::Punctuator) return 0;
        // A higher level binds tighter. The marks -1 and -2 are not operators; they select the
        // separate kinds Or and And, and op then keeps the value the caller gave it.
        static constexpr struct { std::string_view text; int level; int op; } table[] = {
            {"||", 1, -1}, {"&&", 2, -2}, {"|", 3, int(BinaryOp::BitOr)}, {"^", 4, int(BinaryOp::BitXor)},
            {"&", 5, int(BinaryOp::BitAnd)}, {"==", 6, int(BinaryOp::Eq)}, {"!=", 6, int(BinaryOp::NotEq)},
            {"===", 6, int(BinaryOp::StrictEq)}, {"!==", 6, int(BinaryOp::StrictNotEq)},
            {"<", 7, int(BinaryOp::Less)}, {">", 7, int(BinaryOp::Greater)}, {"<=", 7, int(BinaryOp::LessEq)},
            {">=", 7, int(BinaryOp::GreaterEq)}, {"<<", 8, int(BinaryOp::Shl)}, {">>", 8, int(BinaryOp::Shr)},
            {">>>", 8, int(BinaryOp::UShr)}, {"+", 9, int(BinaryOp::Add)}, {"-", 9, int(BinaryOp::Sub)},
            {"*", 10, int(BinaryOp::Mul)}, {"/", 10, int(BinaryOp::Div)}, {"%", 10, int(BinaryOp::Mod)}};
        for (auto& row : table) {
            if (row.text != t.punctuator) continue;
            if (row.op == -1) kind = ExprKind::Or;
            else if (row.op == -2) kind = ExprKind::And;
            else op = BinaryOp(row.op);
            return row.level;
        }
        return 0;
    }

    // Reads operators of min_level and above and leaves weaker ones to the caller. Start it at 1,
    // since level 0 means no operator.
    Parsed<ExprId> binary(int min_level) {
        auto left = unary();
        if (!left) return left;
        ExprId e = *left;
        for (;;) {
            ExprKind kind;
            BinaryOp op{};
            int level = binary_level(kind, op);
            if (level == 0 || level < min_level) return e;
            advance();
            // One level up makes equal operators group from the left. In `8 - 3 - 2` the inner
            // call refuses the second minus, as 9 is below 10, so the loop builds (8 - 3) - 2. In
            // `1 + 2 * 3` it accepts the star at level 10 and gives 1 + (2 * 3).
            auto right = binary(level + 1);
            if (!right) return right;
            Expr b;
            b.kind = kind;
            b.op = uint8_t(op);
            b.a = e;
            b.b = *right;
            e = add_expression(std::move(b));
        }
    }

    // One node serves all four forms: number holds 1 or -1, and flag tells `++a` from `a++`.
    Parsed<ExprId> update(ExprId target, double delta, bool prefix) {
        if (!is_target(out_.expressions[target].kind)) return error_here("this cannot be counted up or down");
        Expr u;
        u.kind = ExprKind::Update;
        u.a = target;
        u.number = delta;
        u.flag = prefix;
        return add_expression(std::move(u));
    }

    Parsed<ExprId> unary() {
        if (auto g = guard(); !g) return std::unexpected(g.error());
        const Token& t = current();
        // The operand is read by unary() again, so signs can be stacked as in `!!a`, and they bind
        // tighter than any binary operator: `-a * b` means (-a) * b.
        auto make_unary = [&](ExprKind kind, UnaryOp op) -> Parsed<ExprId> {
            advance();
            auto operand = unary();
            if (!operand) return operand;
            Expr u;
            u.kind = kind;
            u.op = uint8_t(op);
            u.a = *operand;
            return add_expression(std::move(u));
        };
        if (t.kind == TokenKind::Name) {
            if (t.text == "void") return make_unary(ExprKind::Unary, UnaryOp::Void);
            // For typeof and delete the kind already tells them apart; Void merely fills the op.
            if (t.text == "typeof") return make_unary(ExprKind::TypeOf, UnaryOp::Void);
            if (t.text == "delete") return make_unary(ExprKind::Delete, UnaryOp::Void);
        } else if (t.kind == TokenKind::Punctuator) {
            auto p = t.punctuator;
            if (p == "!") return make_unary(ExprKind::Unary, UnaryOp::Not);
            if (p == "+") return make_unary(ExprKind::Unary, UnaryOp::Plus);
            if (p == "-") return make_unary(ExprKind::Unary, UnaryOp::Negate);
            if (p == "~") return make_unary(ExprKind::Unary, UnaryOp::BitNot);
            if (p == "++" || p == "--") {
                double delta = p == "++" ? 1 : -1;
                advance();
                auto operand = unary();
                if (!operand) return operand;
                return update(*operand, delta, true);
            }
        }
        auto e = postfix();
        if (!e) return e;
        // A line break before "++" or "--" cuts it off: `a` on one line and `++b` on the next are
        // two statements.
        if ((at_punctuator("++") || at_punctuator("--")) && !current().newline_before) {
            double delta = at_punctuator("++") ? 1 : -1;
            advance();
            return update(*e, delta, false);
        }
        return e;
    }

    // A name after a dot; E4X's attribute access `node.@name` reads as the member "@name", so
    // scripts written for XML-aware hosts compile and the rest of their functions are defined.
    Parsed<Text> member_name() {
        if (at_punctuator("@")) {
            advance();
            if (current().kind != TokenKind::Name) return unexpected_token();
            return Text("@" + std::string(next_token().text.view()));
        }
        // No test for reserved words here, so `a.delete` and `a.in` are valid members.
        if (current().kind != TokenKind::Name) return unexpected_token();
        return next_token().text;
    }

    // Starts after the "(" and takes the ")". A trailing comma is accepted, so `f(a,)` has one
    // argument, but `f(,)` fails in assignment().
    Parsed<std::vector<ExprId>> arguments() {
        bool saved = no_in_;
        no_in_ = false;
        std::vector<ExprId> list;
        for (;;) {
            if (at_punctuator(")")) {
                advance();
                no_in_ = saved;
                return list;
            }
            auto a = assignment();
            if (!a) return std::unexpected(a.error());
            list.push_back(*a);
            if (at_punctuator(",")) advance();
            else if (!at_punctuator(")")) return unexpected_token();
        }
    }

    // Called with the "[" still current. The index is a full expression, in which a comma is an
    // operator.
    Parsed<ExprId> index_of(ExprId object) {
        advance();
        bool saved = no_in_;
        no_in_ = false;
        auto index = expression();
        no_in_ = saved;
        if (!index) return index;
        if (auto p = expect("]"); !p) return std::unexpected(p.error());
        Expr e;
        e.kind = ExprKind::Index;
        e.a = object;
        e.b = *index;
        return add_expression(std::move(e));
    }

    Parsed<ExprId> member_of(ExprId object) {
        advance();
        auto name = member_name();
        if (!name) return std::unexpected(name.error());
        Expr e;
        e.kind = ExprKind::Member;
        e.a = object;
        e.text = *name;
        return add_expression(std::move(e));
    }

    Parsed<ExprId> postfix() {
        ExprId e;
        if (at_word("new")) {
            advance();
            // A row of `new` words recurses here without passing through unary(), so the depth is
            // checked separately.
            if (auto g = guard(); !g) return std::unexpected(g.error());
            auto callee = at_word("new") ? postfix() : primary();
            if (!callee) return callee;
            e = *callee;
            // Takes members but no calls, so the first "(" belongs to `new`. In `new a.b(c).d` the
            // constructor is a.b, the argument is c, and the later loop reads .d from the new
            // object.
            for (;;) {
                Parsed<ExprId> next;
                if (at_punctuator(".")) next = member_of(e);
                else if (at_punctuator("[")) next = index_of(e);
                else break;
                if (!next) return next;
                e = *next;
            }
            Expr n;
            n.kind = ExprKind::New;
            n.a = e;
            // The parentheses are optional: `new Date` gives a node with an empty list.
            if (at_punctuator("(")) {
                advance();
                auto args = arguments();
                if (!args) return std::unexpected(args.error());
                n.list = std::move(*args);
            }
            e = add_expression(std::move(n));
        } else {
            auto p = primary();
            if (!p) return p;
            e = *p;
        }
        // Each step wraps what has been read so far: `a.b[0](x)` becomes a call of an index into a
        // member of a.
        for (;;) {
            Parsed<ExprId> next;
            if (at_punctuator(".")) {
                next = member_of(e);
            } else if (at_punctuator("[")) {
                next = index_of(e);
            } else if (at_punctuator("(")) {
                advance();
                auto args = arguments();
                if (!args) return std::unexpected(args.error());
                Expr c;
                c.kind = ExprKind::Call;
                c.a = e;
                c.list = std::move(*args);
                next = add_expression(std::move(c));
            } else {
                return e;
            }
            if (!next) return next;
            e = *next;
        }
    }

    // Reads the smallest operand: a literal, a name, a function, or something in brackets. The
    // token reference and the view w outlast advance(), as the tokens themselves are not touched.
    Parsed<ExprId> primary() {
        const Token& t = current();
        Expr e;
        switch (t.kind) {
            case TokenKind::Number:
                e.kind = ExprKind::NumberLiteral;
                e.number = t.number;
                advance();
                return add_expression(std::move(e));
            case TokenKind::Text:
                e.kind = ExprKind::TextLiteral;
                e.text = t.text;
                advance();
                return add_expression(std::move(e));
            case TokenKind::Pattern:
                e.kind = ExprKind::PatternLiteral;
                e.text = t.text;
                e.text2 = t.flags;
                advance();
                return add_expression(std::move(e));
            case TokenKind::Name: {
                std::string_view w = t.text.view();
                if (w == "this") e.kind = ExprKind::This;
                else if (w == "null") e.kind = ExprKind::NullLiteral;
                else if (w == "true" || w == "false") {
                    e.kind = ExprKind::BooleanLiteral;
                    e.flag = w == "true";
                } else if (w == "function") {
                    advance();
                    bool named = false;
                    Text name;
                    // A name here goes into the definition alone. Unlike function_declaration(),
                    // nothing is entered in the enclosing scope.
                    if (!at_punctuator("(")) {
                        auto n = identifier();
                        if (!n) return std::unexpected(n.error());
                        name = *n;
                        named = true;
                    }
                    auto id = function_definition(named, name);
                    if (!id) return std::unexpected(id.error());
                    e.kind = ExprKind::FunctionExpr;
                    // For this kind a holds a function id, not an expression id, so code that
                    // walks the children has to look at the kind first.
                    e.a = *id;
                    return add_expression(std::move(e));
                } else if (is_reserved_word(w)) {
                    return unexpected_token();
                } else {
                    // Marks the innermost open function alone; the functions around it stay as
                    // they are.
                    if (w == "arguments" || w == "eval") current_scope().needs_arguments = true;
                    e.kind = ExprKind::Identifier;
                    e.text = t.text;
                }
                advance();
                return add_expression(std::move(e));
            }
            case TokenKind::Punctuator:
                if (t.punctuator == "(") {
                    advance();
                    bool saved = no_in_;
                    no_in_ = false;
                    auto inner = expression();
                    no_in_ = saved;
                    if (!inner) return inner;
                    if (auto p = expect(")"); !p) return std::unexpected(p.error());
                    // Parentheses leave no node of their own; the grouping survives in which ids
                    // refer to which.
                    return inner;
                }
                if (t.punctuator == "[") return array_literal();
                if (t.punctuator == "{") return object_literal();
                return unexpected_token();
            case TokenKind::End: return unexpected_token();
        }
        return unexpected_token();
    }

    Parsed<ExprId> array_literal() {
        advance();
        bool saved = no_in_;
        no_in_ = false;
        Expr e;
        e.kind = ExprKind::ArrayLiteral;
        for (;;) {
            // A comma where an element is due marks a hole, stored as kNone. `[1,,2]` gives 1, a
            // hole and 2, while `[1,]` has one element because the comma after an element is taken
            // further down.
            if (at_punctuator(",")) {
                e.list.push_back(kNone);
                advance();
                continue;
            }
            if (at_punctuator("]")) {
                advance();
                no_in_ = saved;
                return add_expression(std::move(e));
            }
            auto element = assignment();
            if (!element) return element;
            e.list.push_back(*element);
            if (at_punctuator(",")) advance();
            else if (!at_punctuator("]")) return unexpected_token();
        }
    }

    Parsed<ExprId> object_literal() {
        advance();
        bool saved = no_in_;
        no_in_ = false;
        Expr e;
        e.kind = ExprKind::ObjectLiteral;
        for (;;) {
            if (at_punctuator("}")) {
                advance();
                no_in_ = saved;
                return add_expression(std::move(e));
            }
            const Token& k = current();
            Text key;
            // The key comes from the number's value and not from its spelling, so `0x10` and `16`
            // name the same property. Reserved words are accepted as keys without quotes.
            if (k.kind == TokenKind::Number) key = Text(number_to_text(k.number));
            else if (k.kind == TokenKind::Text || k.kind == TokenKind::Name) key = k.text;
            else return unexpected_token();
            advance();
            if (auto p = expect(":"); !p) return std::unexpected(p.error());
            auto value = assignment();
            if (!value) return value;
            // keys and list grow together, so keys[i] always names list[i]. A repeated key is kept
            // twice, in source order.
            e.keys.push_back(std::move(key));
            e.list.push_back(*value);
            if (at_punctuator(",")) advance();
            else if (!at_punctuator("}")) return unexpected_token();
        }
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    ScriptProgram out_;
    // The innermost function is at the back and the main script at the front.
    std::vector<FunctionScope> scopes_;
    uintptr_t stack_base_;
    uint64_t stack_allowance_;
    // While set, `in` is not an operator. Whatever opens a bracket or a function body clears it
    // and puts it back afterwards. Error paths may leave it changed, because an error ends the
    // parse.
    bool no_in_ = false;
};

}  // namespace

bool is_reserved_word(std::string_view word) {
    for (auto w : kReserved)
        if (w == word) return true;
    return false;
}

// The frame's address, not a local's: under AddressSanitizer locals live on a separate
// fake stack, whose addresses say nothing about the depth of the real one.
__attribute__((noinline)) uintptr_t stack_position() {
    // The function must not be inlined, or this would be the address of the caller's frame.
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// stack_base is compared with stack_position(), so it has to be an address on the stack of the
// thread that runs the parse.
Checked<ScriptProgram, std::string> parse_program(std::vector<Token> tokens, uintptr_t stack_base,
                                                        uint64_t stack_allowance) {
    return Parser(std::move(tokens), stack_base, stack_allowance).program();
}

}  // namespace core::js
