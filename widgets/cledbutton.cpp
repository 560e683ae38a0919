#include "widgets/cledbutton.h"

namespace {
// The unlit caption and outline, and the look of a state the box has not reported; the caption
// that the base class paints in a shrunk font takes them from here too.
constexpr char UnlitGrey[] = "#999999";
constexpr char UnknownGrey[] = "#6a6a6a";
// A state asked of the box and not reported yet.
constexpr char AskedAmber[] = "#ffb000";
constexpr char AskedFace[] = "#3a2900";
} // namespace

CLedButton::CLedButton(QWidget *parent)
    : CFittedPushButton(parent), m_checkedBackgroundColor(Qt::red), m_checkedTextColor(255, 255, 255, 255),
      m_borderRadius(10), m_fontSize(-1)
{
    setCheckable(true);
    applyStyleSheet();
}

void CLedButton::setBorderRadius(int radius)
{
    m_borderRadius = radius;
    applyStyleSheet();
}

void CLedButton::setFontSize(int size)
{
    m_fontSize = size;
    // A plain rebuild would not do: the size fitted for the old font would still win over the new
    // one. refit() forgets it, rebuilds the sheet and measures again.
    refit();
}

void CLedButton::setCheckedBackgroundColor(const QColor &color)
{
    m_checkedBackgroundColor = color;
    applyStyleSheet();
}

void CLedButton::setCheckedTextColor(const QColor &color)
{
    m_checkedTextColor = color;
    applyStyleSheet();
}

void CLedButton::nextCheckState()
{
    // Only user clicks come through here; setChecked() does not, so code can still switch an
    // indicator.
    if (!m_indicator)
        CFittedPushButton::nextCheckState();
}

void CLedButton::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    applyStyleSheet();
}

void CLedButton::setAsked(bool asked)
{
    if (asked == m_asked)
        return;
    m_asked = asked;
    applyStyleSheet();
}

void CLedButton::applyStyleSheet()
{
    const QString radius = QString::number(m_borderRadius);
    const QString text = m_checkedTextColor.name();
    const QString background = m_checkedBackgroundColor.name();
    const QString unlit = QLatin1String(UnlitGrey);
    // A shrunk caption is painted by the base class, never put into the sheet.
    QString sheet;
    if (m_fontSize == -1) {
        sheet = QStringLiteral("QPushButton{\t\tcolor: ") + unlit + QStringLiteral(";\t\tborder: 1px solid ") + unlit +
                QStringLiteral(";\t\tborder-radius: ") + radius +
                QStringLiteral("px;\t\tbackground-color: transparent;") +
                QStringLiteral("}   QPushButton:checked{\t\tcolor: ") + text +
                QStringLiteral(";\t\tborder: 1px solid #ff3030;\t\tborder-radius: ") + radius +
                QStringLiteral("px;\t\tpadding: 5px;\t\tbackground: ") + background +
                QStringLiteral(";\t\tmin-width: 80px;}");
    } else {
        // A small LED: the same 1 px padding off as on, or a push-button padding from the window's
        // sheet would leave the text less room than its own height.
        const QString font = QString::number(m_fontSize);
        sheet = QStringLiteral("QPushButton{\t\tcolor: ") + unlit + QStringLiteral(";\t\tborder: 1px solid ") + unlit +
                QStringLiteral(";\t\tborder-radius: ") + radius +
                QStringLiteral("px;\t\tpadding: 1px;\t\tbackground-color: transparent;\t\tfont-size: ") + font +
                QStringLiteral("px;}   QPushButton:checked{\t\tcolor: ") + text +
                QStringLiteral(";\t\tborder: 1px solid #ff3030;\t\tborder-radius: ") + radius +
                QStringLiteral("px;\t\tpadding: 1px;\t\tbackground: ") + background +
                QStringLiteral(";\t\tmin-width: 80px;\t\tfont-size: ") + font + QStringLiteral("px;}");
    }
    if (m_asked) {
        // The unlit rule for both states, amber on an amber-tinted face.
        const int checked = sheet.indexOf(QLatin1String("QPushButton:checked{"));
        QString look = sheet.left(checked).trimmed();
        look.replace(QLatin1String("1px solid ") + unlit, QLatin1String("1px solid ") + QLatin1String(AskedAmber));
        look.replace(QLatin1String("color: ") + unlit, QLatin1String("color: ") + QLatin1String(AskedAmber));
        look.replace(QLatin1String("background-color: transparent"),
                     QLatin1String("background-color: ") + QLatin1String(AskedFace));
        sheet = look + QStringLiteral("   QPushButton:checked") + look.mid(int(qstrlen("QPushButton")));
    } else if (m_unknown) {
        // The unlit look for both states, outlined dashed.
        const int checked = sheet.indexOf(QLatin1String("QPushButton:checked{"));
        const QString unknown = QLatin1String(UnknownGrey);
        QString look = sheet.left(checked).trimmed();
        look.replace(QLatin1String("1px solid ") + unlit, QLatin1String("1px dashed ") + unknown);
        look.replace(QLatin1String("color: ") + unlit, QLatin1String("color: ") + unknown);
        sheet = look + QStringLiteral("   QPushButton:checked") + look.mid(int(qstrlen("QPushButton")));
    }
    setFittedStyleSheet(sheet);
}

QColor CLedButton::captionColor() const
{
    if (m_asked)
        return QColor(QLatin1String(AskedAmber));
    if (m_unknown)
        return QColor(QLatin1String(UnknownGrey));
    return isChecked() ? m_checkedTextColor : QColor(QLatin1String(UnlitGrey));
}
