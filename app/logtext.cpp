/*
 * Makes text fit for a single log line: logEscaped rewrites control characters, and logQuoted cuts
 * the text first and then escapes the piece it kept.
 */
#include "app/logtext.h"

QString logEscaped(const QString &text)
{
    auto needsEscape = [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f); };
    int i = 0;
    // Text with nothing to escape is returned as it came, without building a second string.
    while (i < text.size() && !needsEscape(text.at(i)))
        ++i;
    if (i == text.size())
        return text;
    QString result = text.left(i);
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!needsEscape(c)) {
            result += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\r':
            result += QLatin1String("\\r");
            break;
        case '\t':
            result += QLatin1String("\\t");
            break;
        default:
            // Two hex digits suffice, as needsEscape matches nothing above 0x9f.
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return result;
}

QByteArray logQuoted(const QString &text)
{
    if (text.size() <= QuotedTextLength)
        return logEscaped(text).toUtf8();
    // 70 characters give the first 64, escaped, then "... +6".
    return (logEscaped(text.left(QuotedTextLength)) + QStringLiteral("... +%1").arg(text.size() - QuotedTextLength))
        .toUtf8();
}
