/*
 * Writes and reads the small requirement language. text() builds the one full form. parse() goes
 * the other way: tokenize() cuts the text into words, strings and punctuation, then Parser
 * consumes the tokens from left to right and fills a Clauses. Failure at either stage gives
 * nullopt, with no partial result.
 */
#include "update/Requirement.h"

#include <QStringList>

namespace Requirement {

QString text(const QString& identifier, const QString& teamId) {
    const QChar quote = u'"';
    return QStringLiteral("anchor apple generic and identifier ") + quote + identifier + quote +
           QStringLiteral(" and certificate leaf[subject.OU] = ") + quote + teamId + quote;
}

namespace {

// A token: a bare word, a quoted string (its value), or one of "[", "]", "=".
struct Token {
    enum class Kind { Word, String, Punct } kind;
    QString value;
};

// An empty or blank text gives an empty list here, not a failure; parse() refuses that case
// itself.
std::optional<QList<Token>> tokenize(const QString& s) {
    QList<Token> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'[' || c == u']' || c == u'=') {
            out.append({Token::Kind::Punct, QString(c)});
            ++i;
        } else if (c == u'"') {
            QString value;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = s[i++];
                // A backslash takes the next character as it is, so \" puts a quote into the value
                // instead of closing it. A backslash as the last character has nothing to take and
                // fails.
                if (d == u'\\') {
                    if (i >= n)
                        return std::nullopt;
                    value += s[i++];
                } else if (d == u'"') {
                    closed = true;
                    break;
                } else {
                    value += d;
                }
            }
            if (!closed)
                return std::nullopt;
            out.append({Token::Kind::String, value});
        } else if (c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-') {
            QString word;
            // The dot belongs to a word so that subject.OU arrives as one token, which is how
            // clause() compares it.
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'.' || s[i] == u'_' || s[i] == u'-'))
                word += s[i++];
            out.append({Token::Kind::Word, word});
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Recursive descent over the token list. A successful parse says only that the text is well
// formed: "identifier x" alone is accepted with anchor false and leafOU unset, so a caller that
// needs a clause must look for it in the result.
class Parser {
public:
    explicit Parser(QList<Token> tokens) : t_(std::move(tokens)) {}

    std::optional<Clauses> run() {
        Clauses c;
        do {
            // Each "and" must be followed by another clause, so a trailing "and" fails here, on
            // the next round.
            if (!clause(c))
                return std::nullopt;
        } while (word(QStringLiteral("and")));
        // Tokens left over mean two clauses without "and" between them, or text after the last
        // clause.
        if (pos_ != t_.size())
            return std::nullopt;
        return c;
    }

private:
    // Moves on only when it matches, so clause() can try one keyword after another at the same
    // position. The kind is compared too: a quoted "and" is a String and does not act as the
    // keyword.
    bool word(const QString& w) {
        if (pos_ < t_.size() && t_[pos_].kind == Token::Kind::Word && t_[pos_].value == w) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool punct(QChar p) {
        if (pos_ < t_.size() && t_[pos_].kind == Token::Kind::Punct && t_[pos_].value == QString(p)) {
            ++pos_;
            return true;
        }
        return false;
    }
    // A string operand: quoted, or a bare word that is not a keyword.
    std::optional<QString> string() {
        if (pos_ >= t_.size() || t_[pos_].kind == Token::Kind::Punct)
            return std::nullopt;
        const Token& tok = t_[pos_];
        if (tok.kind == Token::Kind::Word && tok.value == QLatin1String("and"))
            return std::nullopt;
        ++pos_;
        return tok.value;
    }

    bool clause(Clauses& c) {
        if (word(QStringLiteral("anchor"))) {
            // A clause already filled in is refused, so a repeated clause cannot replace the first
            // one's value.
            if (c.anchor || !word(QStringLiteral("apple")) || !word(QStringLiteral("generic")))
                return false;
            c.anchor = true;
            return true;
        }
        if (word(QStringLiteral("identifier"))) {
            punct(u'='); // "identifier = x" and "identifier x" are the same
            auto v = string();
            if (c.identifier || !v)
                return false;
            c.identifier = *v;
            return true;
        }
        if (word(QStringLiteral("certificate"))) {
            // The || chain stops at the first mismatch, so the tokens are consumed strictly in the
            // order written here.
            if (c.leafOU || !word(QStringLiteral("leaf")) || !punct(u'[') ||
                !word(QStringLiteral("subject.OU")) || !punct(u']') || !punct(u'='))
                return false;
            auto v = string();
            if (!v)
                return false;
            c.leafOU = *v;
            return true;
        }
        return false;
    }

    QList<Token> t_;
    // Index of the next unread token; it only moves forward.
    qsizetype pos_ = 0;
};

} // namespace

std::optional<Clauses> parse(const QString& s) {
    auto tokens = tokenize(s);
    if (!tokens || tokens->isEmpty())
        return std::nullopt;
    return Parser(std::move(*tokens)).run();
}

} // namespace Requirement
