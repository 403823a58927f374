#pragma once

#include <QString>
#include <optional>

// The code requirement an update must meet, in the code-requirement language:
//   anchor apple generic and identifier "<id>" and certificate leaf[subject.OU] = "<team>"
// "anchor apple generic" stands for the anchor certificates built into this
// program. Only the three clauses joined by "and" are understood; anything
// else does not parse.
namespace Requirement {

struct Clauses {
    bool anchor = false;               // the chain must end in a built-in anchor
    std::optional<QString> identifier; // the sealed bundle identifier
    std::optional<QString> leafOU;     // the signing certificate's only subject OU
};

// The requirement text for `identifier` and `teamId`, piece by piece.
QString text(const QString& identifier, const QString& teamId);

// nullopt when the text is not a well-formed requirement of the clauses above
// (each at most once).
std::optional<Clauses> parse(const QString& text);

} // namespace Requirement
