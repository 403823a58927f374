#include "editor/ChannelFilter.h"

namespace ChannelFilter {

namespace {

// Never typed into a one-line field, so a search cannot run from one part of
// a channel's entry into the next.
constexpr QChar partBreak(0x1F);

bool isAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Letters that carry their mark in one code point with no decomposition.
QString spellOut(QChar c) {
    switch (c.unicode()) {
    case 0x00D8: // Ø
    case 0x00F8: // ø
        return QStringLiteral("o");
    case 0x0141: // Ł
    case 0x0142: // ł
        return QStringLiteral("l");
    case 0x0110: // Đ
    case 0x0111: // đ
        return QStringLiteral("d");
    case 0x00C6: // Æ
    case 0x00E6: // æ
        return QStringLiteral("ae");
    case 0x0152: // Œ
    case 0x0153: // œ
        return QStringLiteral("oe");
    case 0x00DF: // ß
        return QStringLiteral("ss");
    default:
        return {};
    }
}

} // namespace

QString fold(const QString& text) {
    if (isAscii(text))
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            break;
        }
        if (const QString spelled = spellOut(c); !spelled.isEmpty())
            out += spelled;
        else
            out += c;
    }
    return out.toCaseFolded();
}

namespace {

// fold() appended to `out`; plain ASCII, the common label, without a string of its own.
void appendFolded(QString& out, const QString& text) {
    if (!isAscii(text)) {
        out += fold(text);
        return;
    }
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out += QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
    }
}

} // namespace

std::vector<QString> index(const ChannelNames& model) {
    std::vector<QString> entries;
    entries.reserve(model.names.size());
    for (std::size_t i = 0; i < model.names.size(); ++i) {
        const QString& name = model.names[i];
        const QString* original =
            i < model.originals.size() && model.originals[i] ? &*model.originals[i] : nullptr;
        QString entry;
        entry.reserve(8 + 2 * name.size() + (original ? original->size() : 0));
        entry += QString::number(i + 1);
        entry += partBreak;
        const qsizetype nameAt = entry.size();
        appendFolded(entry, name);
        const qsizetype nameEnd = entry.size();
        entry += partBreak;
        // A label nobody changed is its own original: folded once.
        if (original && *original == name)
            entry += entry.sliced(nameAt, nameEnd - nameAt);
        else if (original)
            appendFolded(entry, *original);
        if (model.aggSources && i < model.aggSources->size()) {
            const AggregateSource& src = (*model.aggSources)[i];
            entry += partBreak;
            entry += fold(src.dev) + QLatin1Char(' ') + QString::number(src.ch);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<int> matches(const std::vector<QString>& index, const QString& text) {
    QString needle = fold(text.trimmed());
    needle.remove(partBreak);
    std::vector<int> rows;
    rows.reserve(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (needle.isEmpty() || index[i].contains(needle))
            rows.push_back(static_cast<int>(i));
    }
    return rows;
}

} // namespace ChannelFilter
