/*
 * Builds statement trees from a dialect text by recursive descent, looking a token or two ahead
 * and not backtracking. The whole text is cut into tokens first; then Script reads one statement
 * after another, and StatementBody picks the method by the leading keyword. Expressions descend
 * from OR through AND, NOT, comparisons, sums, products and signs to Primary, which climbs back to
 * the top for whatever stands in parentheses. The methods share the token position, the end of the
 * last token taken and the nesting depth. A text that does not fit is refused by a throw, so no
 * partial list comes back.
 */
#include "DialectParser.h"

#include <algorithm>
#include <string>
#include <utility>

#include "DialectLexer.h"
#include "StoreFailure.h"

namespace standin::store::dialect {

namespace {

// Nesting (parentheses, subqueries, function calls, signs and NOTs) that a
// well-formed statement never needs; deeper texts are refused instead of
// exhausting the stack.  A client that writes every AND and OR of a filter
// in parentheses of their own nests as deep as the filter has terms: a
// thousand terms and what surrounds them are read.
constexpr int kMaxDepth = 1200;
// Characters quoted before and of the token where a text is refused.
constexpr std::size_t kQuoted = 60;
// Operators of arithmetic in a row: SQLite evaluates no deeper expression.
constexpr int kMaxChain = 1000;

class Parser {
  public:
    // The text is held by reference and quoted from in refusals, so it must outlive the parser.
    // Cutting it into tokens can already throw here.
    explicit Parser(const KCString& text) : text_(text), tokens_(Tokenize(text)) {}

    std::vector<Statement> Script() {
        std::vector<Statement> statements;
        for (;;) {
            // Empty statements are skipped: ";;SELECT 1;" gives one statement, and a text of
            // blanks gives an empty list.
            while (Accept(u";")) {
            }
            if (At().kind == Token::kEnd) {
                return statements;
            }
            statements.push_back(OneStatement());
            // Without this check the rest of "SELECT 1 SELECT 2" would be read as a second
            // statement.
            if (At().kind != Token::kEnd && !At().IsSymbol(u";")) {
                Refuse("a statement ends with \";\" or the end of the text");
            }
        }
    }

  private:
    // --- tokens -------------------------------------------------------------

    const Token& At(std::size_t ahead = 0) const {
        // Looking past the end answers the closing kEnd token, so callers may ask for At(1) or
        // At(2) without checking bounds. The list holds at least that token, which keeps back()
        // valid.
        const std::size_t at = pos_ + ahead;
        return at < tokens_.size() ? tokens_[at] : tokens_.back();
    }
    const Token& Take() {
        const Token& token = At();
        // The position stops at the kEnd token, so taking at the end answers it again. The
        // returned reference stays good after later calls, because the tokens do not change once
        // the parser is built.
        if (pos_ + 1 < tokens_.size()) {
            ++pos_;
        }
        last_ = token.end;
        return token;
    }
    bool Accept(std::u16string_view symbol) {
        if (At().IsSymbol(symbol)) {
            Take();
            return true;
        }
        return false;
    }
    bool AcceptKeyword(std::u16string_view keyword) {
        if (At().IsKeyword(keyword)) {
            Take();
            return true;
        }
        return false;
    }
    void Expect(std::u16string_view symbol) {
        if (!Accept(symbol)) {
            Refuse("\"" + KCString(symbol).AsUTF8() + "\" expected");
        }
    }
    void ExpectKeyword(std::u16string_view keyword) {
        if (!AcceptKeyword(keyword)) {
            Refuse(KCString(keyword).AsUTF8() + " expected");
        }
    }

    [[noreturn]] void Refuse(const std::string& why) const {
        const Token& token = At();
        if (token.kind == Token::kEnd) {
            Fail(kErrorUntranslatable, why + " at the end of the text");
        }
        // A few words before the place and its token's beginning: a text
        // may be megabytes long, and so may one of its strings.
        const std::size_t from = token.begin > kQuoted ? token.begin - kQuoted : 0;
        // For a token at 100 to 400 the quote runs from 40 to 160, gets "..." because the token
        // goes on, and the message says character 101.
        const std::size_t to = std::min(token.end, token.begin + kQuoted);
        Fail(kErrorUntranslatable, why + " near \"" + text_.Mid(from, to - from).AsUTF8() +
                                       (to < token.end ? "..." : "") + "\" (at character " +
                                       std::to_string(token.begin + 1) + ")");
    }

    // --- statements ---------------------------------------------------------

    Statement OneStatement() {
        const std::size_t begin = At().begin;
        Statement statement = StatementBody();
        statement.begin = begin;
        // The end is that of the last token taken, so blanks and the ";" stay outside: "SELECT 1
        // ;" spans 0 to 8.
        statement.end = last_;
        return statement;
    }

    Statement StatementBody() {
        const Token& first = At();
        if (first.IsKeyword(u"SELECT")) {
            // Two tokens more must be seen, since "SELECT (" may equally begin an ordinary column
            // in parentheses or a subquery.
            if (At(1).IsSymbol(u"(") && At(2).IsKeyword(u"INSERT")) {
                return InsertObject();
            }
            Statement statement(Statement::kSelect);
            statement.select = SelectBody();
            return statement;
        }
        if (first.IsKeyword(u"INSERT")) {
            return InsertValues();
        }
        if (first.IsKeyword(u"UPDATE")) {
            return Update();
        }
        if (first.IsKeyword(u"DELETE")) {
            return Delete();
        }
        if (first.IsKeyword(u"CALL")) {
            return Call();
        }
        if (first.IsKeyword(u"BEGIN")) {
            return Begin();
        }
        if (first.IsKeyword(u"COMMIT")) {
            return Commit();
        }
        if (first.IsKeyword(u"ROLLBACK")) {
            return NamedTransaction(Statement::kRollback, false);
        }
        if (first.IsKeyword(u"CLOSE")) {
            return NamedTransaction(Statement::kClose, true);
        }
        if (first.IsKeyword(u"OPEN")) {
            return NamedTransaction(Statement::kOpen, true);
        }
        if (first.IsKeyword(u"PRAGMA")) {
            return Pragma();
        }
        // Whatever begins with none of the keywords above is read as an expression. A bracketed
        // name does not match a keyword, so "[Update]" lands here too.
        Statement statement(Statement::kExpression);
        statement.expr = Expression();
        return statement;
    }

    Statement InsertObject() {
        Statement statement(Statement::kInsertObject);
        ExpectKeyword(u"SELECT");
        Expect(u"(");
        ExpectKeyword(u"INSERT");
        ExpectKeyword(u"INTO");
        statement.target = SourceOf(false);
        Expect(u")");
        return statement;
    }

    Statement InsertValues() {
        Statement statement(Statement::kInsertValues);
        ExpectKeyword(u"INSERT");
        ExpectKeyword(u"INTO");
        statement.target = SourceOf(false);
        Expect(u"(");
        // Both lists need at least one element: empty parentheses are refused because a name or an
        // expression must come first.
        do {
            statement.columns.push_back(OneSegment());
        } while (Accept(u","));
        Expect(u")");
        ExpectKeyword(u"VALUES");
        Expect(u"(");
        do {
            statement.values.push_back(Expression());
        } while (Accept(u","));
        Expect(u")");
        return statement;
    }

    Statement Update() {
        Statement statement(Statement::kUpdate);
        ExpectKeyword(u"UPDATE");
        statement.target = SourceOf(false);
        ExpectKeyword(u"SET");
        do {
            SetItem item;
            item.field = OneSegment();
            // The condition in parentheses is optional and `when` stays null without it. The "="
            // is consumed here, so a later one belongs to the value: "a = b = c" sets a to the
            // outcome of comparing b with c.
            if (Accept(u"(")) {
                item.when = Expression();
                Expect(u")");
            }
            Expect(u"=");
            item.value = Expression();
            statement.sets.push_back(std::move(item));
        } while (Accept(u","));
        if (AcceptKeyword(u"WHERE")) {
            statement.where = Expression();
        }
        return statement;
    }

    Statement Delete() {
        Statement statement(Statement::kDelete);
        ExpectKeyword(u"DELETE");
        ExpectKeyword(u"FROM");
        statement.target = SourceOf(false);
        if (AcceptKeyword(u"WHERE")) {
            statement.where = Expression();
        }
        return statement;
    }

    Statement Call() {
        Statement statement(Statement::kCall);
        ExpectKeyword(u"CALL");
        statement.nonBlocking = AcceptKeyword(u"NONBLOCKING");
        if (At().IsSymbol(u"{")) {
            statement.callQualifier = QualifierOf();
            Expect(u".");
        }
        const Token& name = Take();
        if (name.kind != Token::kName && name.kind != Token::kBracketed) {
            Refuse("a procedure's name expected");
        }
        statement.procedure = name.text;
        statement.bracketed = name.kind == Token::kBracketed;
        Expect(u"(");
        if (!At().IsSymbol(u")")) {
            // The first argument decides for the whole list, and a mixture is refused at the colon
            // that is missing or not expected. The lexer must have left the colon a symbol: in
            // "Key::Value" the first colon is one and the second begins the parameter Value.
            const bool named = At().kind == Token::kName && At(1).IsSymbol(u":");
            do {
                if (named) {
                    NamedArg arg;
                    arg.name = Take().text;
                    Expect(u":");
                    arg.value = Expression();
                    statement.namedArgs.push_back(std::move(arg));
                } else {
                    statement.positionalArgs.push_back(Expression());
                }
            } while (Accept(u","));
        }
        Expect(u")");
        if (AcceptKeyword(u"OPTIONS")) {
            statement.options = Options(u"");
        }
        return statement;
    }

    // NAME [: value], separated by commas or blanks, up to the keyword
    // `until` or the statement's end.
    std::vector<NamedArg> Options(std::u16string_view until) {
        std::vector<NamedArg> options;
        // The loop stops at the first token that is not a name, so the list may be empty. `until`
        // is needed after BEGIN ... AS, where UNDER would otherwise be taken for one more option.
        while (At().kind == Token::kName && (until.empty() || !At().IsKeyword(until))) {
            NamedArg option;
            option.name = Take().text;
            if (Accept(u":")) {
                option.value = Expression();
            }
            options.push_back(std::move(option));
            // The result is ignored because the comma is optional, also after the last option.
            Accept(u",");
        }
        return options;
    }

    bool AcceptTransactionWord() { return AcceptKeyword(u"TRANSACTION") || AcceptKeyword(u"TRAN"); }

    // A transaction's name: a parameter, a text, or a plain name.
    ExprPtr TransactionName() {
        const Token& token = At();
        if (token.kind == Token::kParam || token.kind == Token::kString) {
            return Primary();
        }
        // These three words open the next clause, so "COMMIT OPTIONS ..." and "BEGIN TRANSACTION
        // AS ..." have no name. A transaction called by one of them has to be written as a text or
        // a parameter.
        if (token.kind == Token::kName && !token.IsKeyword(u"AS") && !token.IsKeyword(u"UNDER") &&
            !token.IsKeyword(u"OPTIONS")) {
            // A plain name becomes a string node, so Root and 'Root' give the same kind of tree.
            auto name = Node(Expr::kString);
            name->text = Take().text;
            name->end = last_;
            return name;
        }
        return nullptr;
    }

    Statement Begin() {
        Statement statement(Statement::kBegin);
        ExpectKeyword(u"BEGIN");
        if (!AcceptTransactionWord()) {
            Refuse("TRANSACTION expected");
        }
        statement.name = TransactionName();
        if (AcceptKeyword(u"AS")) {
            statement.options = Options(u"UNDER");
        }
        if (AcceptKeyword(u"UNDER")) {
            statement.under = Expression();
        }
        return statement;
    }

    Statement Commit() {
        Statement statement(Statement::kCommit);
        ExpectKeyword(u"COMMIT");
        // The word may be left out: "COMMIT", "COMMIT Name" and "COMMIT TRAN Name" are all read.
        AcceptTransactionWord();
        statement.name = TransactionName();
        if (AcceptKeyword(u"OPTIONS")) {
            statement.options = Options(u"");
        }
        return statement;
    }

    Statement NamedTransaction(Statement::Kind kind, bool nameRequired) {
        Statement statement(kind);
        // Takes the leading keyword, which StatementBody has already matched.
        Take();
        const bool word = AcceptTransactionWord();
        statement.name = TransactionName();
        // CLOSE and OPEN need both the word and the name. ROLLBACK passes false, so it may stand
        // alone and then leaves the name null.
        if (nameRequired && (!word || !statement.name)) {
            Refuse("TRANSACTION and its name expected");
        }
        return statement;
    }

    Statement Pragma() {
        Statement statement(Statement::kPragma);
        ExpectKeyword(u"PRAGMA");
        if (At().kind != Token::kName) {
            Refuse("a pragma's name expected");
        }
        statement.pragma = Take().text;
        // The value follows the name directly, without "=", and may be missing; `expr` is then
        // null.
        if (At().kind != Token::kEnd && !At().IsSymbol(u";")) {
            statement.expr = Expression();
        }
        return statement;
    }

    // --- SELECT and sources --------------------------------------------------

    std::unique_ptr<Select> SelectBody() {
        Deeper depth(*this);
        auto select = std::make_unique<Select>();
        ExpectKeyword(u"SELECT");
        if (AcceptKeyword(u"TOP")) {
            // Only a primary is read, since a full expression would swallow the first column: "TOP
            // 1 -a" would become 1 minus a. TOP has to come before DISTINCT; the other way round
            // it is taken for a column's name.
            select->top = Primary();
        }
        select->distinct = AcceptKeyword(u"DISTINCT");
        do {
            SelectItem item;
            item.expr = Expression();
            // An alias needs its AS. A second name straight after an expression ends the list,
            // which is how FROM and the later clauses are found without a table of reserved words.
            if (AcceptKeyword(u"AS")) {
                const Token& alias = Take();
                if (alias.kind != Token::kName && alias.kind != Token::kBracketed &&
                    alias.kind != Token::kString) {
                    Refuse("a column's alias expected");
                }
                item.alias = alias.text;
            }
            select->items.push_back(std::move(item));
        } while (Accept(u","));
        if (AcceptKeyword(u"FROM")) {
            select->from = SourceOf(true);
        }
        if (AcceptKeyword(u"WHERE")) {
            select->where = Expression();
        }
        if (AcceptKeyword(u"GROUP")) {
            ExpectKeyword(u"BY");
            do {
                select->groupBy.push_back(Expression());
            } while (Accept(u","));
        }
        if (AcceptKeyword(u"ORDER")) {
            ExpectKeyword(u"BY");
            do {
                OrderItem item;
                item.expr = Expression();
                if (AcceptKeyword(u"DESC")) {
                    item.descending = true;
                } else {
                    // ASC is the default, so it is accepted and leaves no trace in the tree.
                    AcceptKeyword(u"ASC");
                }
                select->orderBy.push_back(std::move(item));
            } while (Accept(u","));
        }
        return select;
    }

    Qualifier QualifierOf() {
        // Reads just the braces; the "." that must follow is left to the caller.
        Qualifier qualifier;
        Expect(u"{");
        const Token& inside = Take();
        if (inside.kind == Token::kParam) {
            qualifier.kind = Qualifier::kParam;
        } else if (inside.kind == Token::kString) {
            qualifier.kind = Qualifier::kLiteral;
        } else {
            Refuse("a transaction's name or parameter expected in { }");
        }
        qualifier.text = inside.text;
        Expect(u"}");
        return qualifier;
    }

    Source SourceOf(bool allowAlias) {
        Source source;
        if (At().IsSymbol(u"{")) {
            source.qualifier = QualifierOf();
            Expect(u".");
        }
        // Only a FROM without a qualifier may hold a CALL. Call reads its own parentheses and
        // options, so the ")" expected afterwards is the one that closes the source.
        if (allowAlias && source.qualifier.kind == Qualifier::kNone && At().IsSymbol(u"(") &&
            At(1).IsKeyword(u"CALL")) {
            Take();
            source.call = std::make_shared<const Statement>(Call());
            Expect(u")");
        } else if (At().IsSymbol(u"(")) {
            Refuse("a FROM over a query's result is not supported");
        } else {
            source.path.push_back(OneSegment());
            while (Accept(u".")) {
                source.path.push_back(OneSegment());
            }
        }
        // Targets of INSERT, UPDATE and DELETE pass false; an AS after them stays unread and is
        // refused by whoever expects the next token.
        if (allowAlias && AcceptKeyword(u"AS")) {
            const Token& alias = Take();
            if (alias.kind != Token::kName && alias.kind != Token::kBracketed) {
                Refuse("an alias expected");
            }
            source.alias = alias.text;
        }
        return source;
    }

    Segment OneSegment() {
        if (At().kind != Token::kName && At().kind != Token::kBracketed) {
            Refuse("a name expected");
        }
        const Token& token = Take();
        Segment segment;
        if (token.kind == Token::kName) {
            segment.name = token.text;
        } else {
            segment.bracketed = true;
            const std::u16string_view inside = token.text.view();
            // "[<Customer>]" becomes a cast to Customer, while "[Customer]" keeps its text as the
            // name. The size is tested first because "[]" gives an empty view, on which front()
            // and back() must not be called.
            if (inside.size() >= 2 && inside.front() == u'<' && inside.back() == u'>') {
                segment.cast = true;
                segment.name = KCString(inside.substr(1, inside.size() - 2));
            } else {
                segment.name = token.text;
            }
        }
        return segment;
    }

    // --- expressions ---------------------------------------------------------

    // Counts the nesting of expressions and queries while it lives.
    class Deeper {
      public:
        // A recursion that leads back to the same method has to pass through one of these, or
        // kMaxDepth would not bound the stack. Level 1200 is still read and level 1201 is refused.
        // When the constructor throws, its destructor does not run and the count stays one too
        // high, which has no effect because the refusal ends the parse.
        explicit Deeper(Parser& parser) : parser_(parser) {
            if (++parser_.depth_ > kMaxDepth) {
                parser_.Refuse("an expression nested more than " + std::to_string(kMaxDepth) +
                               " deep");
            }
        }
        ~Deeper() { --parser_.depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

      private:
        Parser& parser_;
    };

    // The beginning is that of the token at hand, so this must be called before the first Take of
    // the construct. Where a left operand has already been read, the node is made directly and
    // copies that operand's beginning. The end is left for the caller to set.
    ExprPtr Node(Expr::Kind kind) {
        auto node = std::make_unique<Expr>(kind);
        node->begin = At().begin;
        return node;
    }

    ExprPtr Binary(ExprPtr left, const KCString& op, ExprPtr right) {
        auto node = std::make_unique<Expr>(Expr::kBinary);
        node->text = op;
        // The span is copied before the operands are moved; afterwards both pointers are null.
        node->begin = left->begin;
        node->end = right->end;
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return node;
    }

    // AND is read below OR and so binds tighter: "a OR b AND c" is an OR of a and the node for "b
    // AND c".
    ExprPtr Expression() { return Run(u"OR", &Parser::Conjunction); }
    ExprPtr Conjunction() { return Run(u"AND", &Parser::Negation); }

    // Operands of `next` joined by the keyword `op` (AND, OR): one node
    // whatever their number, and an operand that is itself such a run
    // (parenthesised, as some clients write every one) joins this one.
    ExprPtr Run(std::u16string_view op, ExprPtr (Parser::*next)()) {
        ExprPtr first = (this->*next)();
        if (!At().IsKeyword(op)) {
            return first;
        }
        auto node = std::make_unique<Expr>(Expr::kBinary);
        // The operator is kept as the word passed in, not as the client wrote it, so "and" and
        // "AND" give equal texts for Join to compare.
        node->text = KCString(op);
        node->begin = first->begin;
        Join(*node, std::move(first));
        while (At().IsKeyword(op)) {
            Take();
            Join(*node, (this->*next)());
        }
        node->end = last_;
        return node;
    }

    static void Join(Expr& run, ExprPtr operand) {
        // "a AND (b AND c) AND d" ends as one node with four operands. Regrouping is allowed
        // because AND and OR are associative. Comparisons and arithmetic share the kind but not
        // the text, so they stay whole. The emptied operand is freed with null arguments, which
        // its destructor skips.
        if (operand->kind == Expr::kBinary && operand->text == run.text) {
            for (ExprPtr& inner : operand->args) {
                run.args.push_back(std::move(inner));
            }
            return;
        }
        run.args.push_back(std::move(operand));
    }

    ExprPtr Negation() {
        if (At().IsKeyword(u"NOT")) {
            Deeper depth(*this);
            auto node = Node(Expr::kUnary);
            Take();
            node->text = u"NOT";
            // The operand is a whole comparison, so "NOT a = b" negates the outcome of a = b.
            // Going through Negation again reads "NOT NOT x".
            node->args.push_back(Negation());
            node->end = last_;
            return node;
        }
        return Comparison();
    }

    ExprPtr Comparison() {
        ExprPtr left = Additive();
        static constexpr std::u16string_view kOperators[] = {u"=",  u"!=", u"<>", u"<",
                                                             u"<=", u">",  u">="};
        // The lexer has already joined "<=" and its like into one symbol, so the order of this
        // list does not matter. One comparison is read and no more: in "a < b < c" the second "<"
        // is left over for the caller.
        for (std::u16string_view op : kOperators) {
            if (At().IsSymbol(op)) {
                Take();
                return Binary(std::move(left), KCString(op), Additive());
            }
        }
        bool negated = false;
        // NOT is taken only when LIKE or IN follows; otherwise it stays for the caller, who
        // refuses it.
        if (At().IsKeyword(u"NOT") && (At(1).IsKeyword(u"LIKE") || At(1).IsKeyword(u"IN"))) {
            Take();
            negated = true;
        }
        if (At().IsKeyword(u"LIKE")) {
            Take();
            auto node = std::make_unique<Expr>(Expr::kLike);
            node->negated = negated;
            node->begin = left->begin;
            node->args.push_back(std::move(left));
            node->args.push_back(Additive());
            node->end = last_;
            return node;
        }
        if (At().IsKeyword(u"IN")) {
            // The parentheses of IN are not read by Parenthesised, so the level is counted here. A
            // subquery adds its own level in SelectBody.
            Deeper depth(*this);
            Take();
            auto node = std::make_unique<Expr>(Expr::kIn);
            node->negated = negated;
            node->begin = left->begin;
            node->args.push_back(std::move(left));
            Expect(u"(");
            // With a subquery, args holds only the tested value and `query` is set. With a list,
            // the values follow it in args: "x IN (1, 2)" gives x, 1, 2.
            if (At().IsKeyword(u"SELECT")) {
                node->query = SelectBody();
            } else {
                do {
                    node->args.push_back(Expression());
                } while (Accept(u","));
            }
            Expect(u")");
            node->end = last_;
            return node;
        }
        if (At().IsKeyword(u"IS")) {
            Take();
            auto node = std::make_unique<Expr>(Expr::kIsNull);
            node->negated = AcceptKeyword(u"NOT");
            ExpectKeyword(u"NULL");
            node->begin = left->begin;
            node->args.push_back(std::move(left));
            node->end = last_;
            return node;
        }
        return left;
    }

    // Operands of `next` joined by either operator, from the left.
    ExprPtr LeftAssociative(ExprPtr (Parser::*next)(), std::u16string_view one,
                            std::u16string_view other) {
        ExprPtr left = (this->*next)();
        for (int count = 0; At().IsSymbol(one) || At().IsSymbol(other); ++count) {
            // Each operator puts the tree so far under a new node: "10 - 4 - 3" is (10 - 4) - 3,
            // which is 3. The loop deepens the tree without deepening the parser's own recursion,
            // so kMaxDepth does not see it and this limit is needed. A thousand operators pass and
            // the next one is refused.
            if (count == kMaxChain) {
                Refuse("more than " + std::to_string(kMaxChain) +
                       " operators of arithmetic in a row");
            }
            const KCString op = Take().text;
            left = Binary(std::move(left), op, (this->*next)());
        }
        return left;
    }

    // Operands of a sum are whole products, so "1 + 2 * 3" is 1 + (2 * 3).
    ExprPtr Additive() { return LeftAssociative(&Parser::Multiplicative, u"+", u"-"); }
    ExprPtr Multiplicative() { return LeftAssociative(&Parser::Unary, u"*", u"/"); }

    ExprPtr Unary() {
        if (At().IsSymbol(u"-") || At().IsSymbol(u"+")) {
            Deeper depth(*this);
            auto node = Node(Expr::kUnary);
            node->text = Take().text;
            // A sign stays a node of its own and the number under it is unsigned. It binds tighter
            // than "*": "-2 * 3" is (-2) * 3.
            node->args.push_back(Unary());
            node->end = last_;
            return node;
        }
        return Primary();
    }

    ExprPtr Primary() {
        const Token& token = At();
        switch (token.kind) {
            case Token::kNumber:
            case Token::kString:
            case Token::kParam: {
                auto node = Node(token.kind == Token::kNumber   ? Expr::kNumber
                                 : token.kind == Token::kString ? Expr::kString
                                                                : Expr::kParam);
                node->text = Take().text;
                node->end = last_;
                return node;
            }
            // Brackets rule out keywords and functions: "[Null]" is a field, where NULL alone is
            // the literal.
            case Token::kBracketed:
                return Chain();
            case Token::kName:
                return NamedPrimary();
            case Token::kSymbol:
                if (token.IsSymbol(u"(")) {
                    return Parenthesised();
                }
                break;
            case Token::kEnd:
                break;
        }
        Refuse("an expression expected");
    }

    ExprPtr Parenthesised() {
        Deeper depth(*this);
        const std::size_t begin = At().begin;
        Expect(u"(");
        if (At().IsKeyword(u"SELECT")) {
            auto node = std::make_unique<Expr>(Expr::kSubquery);
            node->begin = begin;
            node->query = SelectBody();
            Expect(u")");
            node->end = last_;
            return node;
        }
        ExprPtr inner = Expression();
        // Only a comma makes a list: "(1, 2)" is a kList of two values, while "(1)" is just the
        // number.
        if (At().IsSymbol(u",")) {
            auto list = std::make_unique<Expr>(Expr::kList);
            list->begin = begin;
            list->args.push_back(std::move(inner));
            while (Accept(u",")) {
                list->args.push_back(Expression());
            }
            Expect(u")");
            list->end = last_;
            return list;
        }
        Expect(u")");
        // The inner expression's span is widened to take in its parentheses, so that text cut out
        // by begin and end stays balanced: for "(a)" it is 0 to 3, not 1 to 2.
        inner->begin = begin;
        inner->end = last_;
        return inner;
    }

    ExprPtr NamedPrimary() {
        const Token& token = At();
        if (token.IsKeyword(u"TRUE") || token.IsKeyword(u"FALSE")) {
            auto node = Node(Expr::kBool);
            node->flag = Take().IsKeyword(u"TRUE");
            node->end = last_;
            return node;
        }
        if (token.IsKeyword(u"NULL")) {
            auto node = Node(Expr::kNull);
            Take();
            node->end = last_;
            return node;
        }
        // EXISTS and CAST are special only before "(", and otherwise serve as ordinary names.
        // TRUE, FALSE, NULL and CASE are taken wherever a primary begins, so a field called one of
        // them needs brackets there.
        if (token.IsKeyword(u"EXISTS") && At(1).IsSymbol(u"(")) {
            auto node = Node(Expr::kExists);
            Take();
            Expect(u"(");
            node->query = SelectBody();
            Expect(u")");
            node->end = last_;
            return node;
        }
        if (token.IsKeyword(u"CASE")) {
            return Case();
        }
        if (token.IsKeyword(u"CAST") && At(1).IsSymbol(u"(")) {
            return Cast();
        }
        if (At(1).IsSymbol(u"(")) {
            return Function();
        }
        return Chain();
    }

    ExprPtr Case() {
        Deeper depth(*this);
        auto node = Node(Expr::kCase);
        ExpectKeyword(u"CASE");
        while (AcceptKeyword(u"WHEN")) {
            node->args.push_back(Expression());
            ExpectKeyword(u"THEN");
            node->args.push_back(Expression());
        }
        // WHEN must follow CASE at once, so the form "CASE x WHEN ..." is refused here.
        if (node->args.empty()) {
            Refuse("WHEN expected");
        }
        if (AcceptKeyword(u"ELSE")) {
            // The flag tells that the last argument is the ELSE: "CASE WHEN a THEN b ELSE c END"
            // gives a, b, c and true. Without it the arguments are pairs only.
            node->flag = true;
            node->args.push_back(Expression());
        }
        ExpectKeyword(u"END");
        node->end = last_;
        return node;
    }

    ExprPtr Cast() {
        Deeper depth(*this);
        auto node = Node(Expr::kCast);
        Take();
        Expect(u"(");
        node->args.push_back(Expression());
        ExpectKeyword(u"AS");
        const Token& kind = Take();
        bool ok = false;
        node->castKind = kind.text.AsInt(&ok);
        // The kind must be a number token from 0 to 18. A negative one is refused already by its
        // token, since the "-" comes as a symbol.
        if (kind.kind != Token::kNumber || !ok || node->castKind < 0 || node->castKind > 18) {
            Refuse("CAST wants a value kind's number");
        }
        Expect(u")");
        node->end = last_;
        return node;
    }

    ExprPtr Function() {
        Deeper depth(*this);
        auto node = Node(Expr::kCall);
        node->text = Take().text;
        Expect(u"(");
        // `star` keeps "COUNT(*)" apart from a call with empty parentheses, as args is empty in
        // both.
        if (Accept(u"*")) {
            node->star = true;
        } else if (!At().IsSymbol(u")")) {
            do {
                node->args.push_back(Expression());
            } while (Accept(u","));
        }
        Expect(u")");
        node->end = last_;
        return node;
    }

    ExprPtr Chain() {
        auto node = Node(Expr::kChain);
        node->chain.push_back(OneSegment());
        // The dot is taken only when a name follows; otherwise it is left for the caller.
        // "a.[<B>].c" gives three segments, the middle one a cast.
        while (At().IsSymbol(u".") &&
               (At(1).kind == Token::kName || At(1).kind == Token::kBracketed)) {
            Take();
            node->chain.push_back(OneSegment());
        }
        node->end = last_;
        return node;
    }

    const KCString& text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    // Where the last token taken ends, from which nodes and statements get their end without the
    // blanks that follow.
    std::size_t last_ = 0;
    int depth_ = 0;
};

}  // namespace

std::vector<Statement> Parse(const KCString& text) {
    return Parser(text).Script();
}

}  // namespace standin::store::dialect
