/*
 * Searches downward from the font's own pixel size, one pixel at a time, for the first size at
 * which the text, as given or broken at its spaces, lies within the space; when none does, it cuts
 * the lines with an ellipsis at the smallest size. fit() runs this search with the help of
 * wrapped() and elide(). Its size tests read line heights and widths from one table shared by the
 * whole process, which has no lock, so calls belong on one thread.
 */
#include "widgets/ctextfitter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QStringList>

namespace {

const QChar Ellipsis(0x2026);

// Line boxes as QPainter::drawText stacks them.
int textHeight(int lineHeight, int leading, int lines)
{
    // There is one gap fewer than there are lines, and a negative leading counts as 0: two lines
    // of 14 with a leading of 2 take 30 pixels.
    return lines * lineHeight + (lines - 1) * qMax(0, leading);
}

int textHeight(const QFontMetrics &metrics, int lines)
{
    return textHeight(metrics.height(), metrics.leading(), lines);
}

// What fitting measures, by font: a resize fits every caption again in new room, and measures the
// same few lines at the same few sizes each time (shaping a line costs more than the rest of a
// fit). Fonts are measured on the screen's resolution, which is part of the key; a change of
// the font database forgets everything.
class Measures
{
public:
    struct Font
    {
        int height = 0;
        int leading = 0;
        QHash<QString, int> advances;
    };

    // Never destroyed: the fonts it holds must not outlive the application's font cache.
    static Measures &instance()
    {
        static Measures *const measures = new Measures;
        return *measures;
    }

    Font &of(const QFont &font)
    {
        const Key key{font, resolution()};
        auto it = m_fonts.find(key);
        if (it == m_fonts.end()) {
            // A full table is emptied as a whole, which also ends references that earlier calls
            // returned; fitsAt() therefore finishes with one font before asking for another.
            if (m_fonts.size() >= MaxFonts)
                m_fonts.clear();
            const QFontMetrics metrics(font);
            Font measured;
            measured.height = metrics.height();
            measured.leading = metrics.leading();
            it = m_fonts.insert(key, measured);
        }
        return it.value();
    }

    // `measured` has to be the entry that of() gave for this same `font`, or widths of one font
    // are stored under another.
    int advance(const QFont &font, Font &measured, const QString &line)
    {
        auto it = measured.advances.constFind(line);
        if (it != measured.advances.constEnd())
            return it.value();
        if (measured.advances.size() >= MaxLinesPerFont)
            measured.advances.clear();
        const int width = QFontMetrics(font).horizontalAdvance(line);
        measured.advances.insert(line, width);
        return width;
    }

    void forget() { m_fonts.clear(); }

private:
    static constexpr int MaxFonts = 256;
    static constexpr int MaxLinesPerFont = 256;

    struct Key
    {
        QFont font;
        qreal resolution;
        bool operator==(const Key &other) const { return resolution == other.resolution && font == other.font; }
    };
    friend uint qHash(const Key &key, uint seed) { return qHash(key.font, seed) ^ qHash(key.resolution, seed); }

    static qreal resolution()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->logicalDotsPerInchY() : 0.0;
    }

    Measures()
    {
        // The connection is made once, at the first use of the table, so the application object
        // has to exist by then.
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, []() { instance().forget(); });
    }

    QHash<Key, Font> m_fonts;
};

// Every line fits the space's width and all of them its height; advance(line) gives a line's width.
template <typename Advance>
bool linesFit(const QStringList &lines, int lineHeight, int leading, const QSize &space, Advance advance)
{
    // The height test needs no line widths, so a text with too many rows is turned down before any
    // line is measured.
    if (textHeight(lineHeight, leading, lines.size()) > space.height())
        return false;
    for (const QString &line : lines) {
        if (advance(line) > space.width())
            return false;
    }
    return true;
}

bool fitsAt(const QFont &font, const QString &text, const QSize &space)
{
    Measures &measures = Measures::instance();
    Measures::Font &measured = measures.of(font);
    return linesFit(text.split(QLatin1Char('\n')), measured.height, measured.leading, space,
                    [&](const QString &line) { return measures.advance(font, measured, line); });
}

} // namespace

int CTextFitter::pixelSizeOf(const QFont &font)
{
    // A font set in points reports -1 as its pixel size; QFontInfo then gives the size it resolves
    // to.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

bool CTextFitter::fits(const QFontMetrics &metrics, const QString &text, const QSize &space)
{
    return linesFit(text.split(QLatin1Char('\n')), metrics.height(), metrics.leading(), space,
                    [&](const QString &line) { return metrics.horizontalAdvance(line); });
}

QString CTextFitter::elide(const QFont &font, const QString &text, const QSize &space)
{
    const QFontMetrics metrics(font);
    if (fits(metrics, text, space))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    int rows = lines.size();
    // Rows are dropped from the end, but one stays even if the space is lower than a line. With
    // lines of 14, no leading and a height of 30, three rows need 42 and two need 28, so two
    // remain.
    while (rows > 1 && textHeight(metrics, rows) > space.height())
        --rows;
    if (rows < lines.size()) {
        lines = lines.mid(0, rows);
        // The mark tells that lines are missing. It can make the row too wide, so it is added
        // before the width check below.
        lines.last().append(Ellipsis);
    }
    for (QString &line : lines) {
        if (metrics.horizontalAdvance(line) > space.width())
            line = metrics.elidedText(line, Qt::ElideRight, space.width());
    }
    return lines.join(QLatin1Char('\n'));
}

QString CTextFitter::wrapped(const QFontMetrics &metrics, const QString &text, int width, int maxLines)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList out;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The lines still to come keep a row each.
        const int rows = maxLines - out.size() - (lines.size() - 1 - i);
        // With maxLines 2, a single line gets 2 - 0 - 0 = 2 rows and may be broken once; the first
        // of two lines gets 2 - 0 - 1 = 1 and stays whole.
        if (rows <= 1 || metrics.horizontalAdvance(line) <= width) {
            out << line;
            continue;
        }
        const QStringList words = line.split(QLatin1Char(' '));
        QString row = words.first();
        int broken = 0;
        for (int w = 1; w < words.size(); ++w) {
            const QString longer = row + QLatin1Char(' ') + words.at(w);
            // The last permitted row takes all remaining words, however wide, and a single word
            // wider than `width` is not split either. The result can thus still be too wide, and
            // fit() measures it again.
            if (broken + 1 < rows && metrics.horizontalAdvance(longer) > width) {
                out << row;
                ++broken;
                row = words.at(w);
            } else {
                row = longer;
            }
        }
        out << row;
    }
    return out.join(QLatin1Char('\n'));
}

bool CTextFitter::readsWhole(const QString &shown, const QString &text)
{
    // A break replaces one space by one newline, so the length stays the same. An ellipsis put in
    // place of one character keeps the length too, and is caught by the comparison below.
    if (shown.size() != text.size())
        return false;
    for (int i = 0; i < shown.size(); ++i) {
        const QChar s = shown.at(i);
        const QChar t = text.at(i);
        if (s != t && !(s == QLatin1Char('\n') && t == QLatin1Char(' ')))
            return false;
    }
    return true;
}

CTextFitter::Result CTextFitter::fit(const QFont &font, const QString &text, const QSize &space, int minimumPixelSize,
                                     Wrapping wrapping)
{
    const int natural = pixelSizeOf(font);
    // A font already below the minimum is not enlarged: with a natural size of 7 and a minimum of
    // 9, just 7 is tried.
    const int smallest = qMin(natural, minimumPixelSize);
    const bool wraps = wrapping == WrapWords && text.count(QLatin1Char('\n')) + 1 < MaximumWrappedLines &&
                       text.contains(QLatin1Char(' '));
    QFont sized(font);
    for (int size = natural; size >= smallest; --size) {
        sized.setPixelSize(size);
        if (fitsAt(sized, text, space))
            return {size, text};
        if (wraps) {
            const QString broken = wrapped(QFontMetrics(sized), text, space.width(), MaximumWrappedLines);
            // An unbroken result equals the text that has just failed at this size.
            if (broken != text && fitsAt(sized, broken, space))
                return {size, broken};
        }
    }
    sized.setPixelSize(smallest);
    if (wraps) {
        // Two rows of a cut name show more of it than one.
        const QString broken = wrapped(QFontMetrics(sized), text, space.width(), MaximumWrappedLines);
        // If the height has no room for the broken rows, elide() would drop the second one and
        // show part of the first; eliding the unbroken text fills the width instead.
        if (textHeight(QFontMetrics(sized), broken.count(QLatin1Char('\n')) + 1) <= space.height())
            return {smallest, elide(sized, broken, space)};
    }
    return {smallest, elide(sized, text, space)};
}
