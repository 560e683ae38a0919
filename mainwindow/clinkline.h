#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QLineEdit;
class CVorlaneRemoteControlWidget;

// The line over the panel's title row: why the link is down, or for a moment a refused press
// (emphasised), with the command the problem asks the operator to run in a read-only field at its
// right; hidden while all is well. Also the note along the panel's bottom that the settings are not
// being saved.
class CLinkLine : public QObject
{
    Q_OBJECT

public:
    struct Link
    {
        QString text;
        QString command;
    };
    // Asked whenever the line is drawn again: what the link says now.
    using LinkSource = std::function<Link()>;

    static constexpr int RefusalShownMs = 3000;
    static constexpr int SettingsNoteShownMs = 15000;

    CLinkLine(CVorlaneRemoteControlWidget *panel, LinkSource link, QObject *parent = nullptr);

    QLabel *line() const { return m_line; }
    QLineEdit *command() const { return m_command; }
    // Null until a save was refused.
    QLabel *settingsNote() const { return m_settingsNote; }

    // Draws the line again from the link source (after a refusal's moment, what the link says).
    void update();
    // Shown emphasised for refusalShownMs(), then the link's line again.
    void showRefusal(const QString &reason);
    int refusalShownMs() const { return m_refusalTimer.interval(); }
    void setRefusalShownMs(int ms) { m_refusalTimer.setInterval(ms); }
    // Shown once, the first time a save is refused because the INI file is read-only.
    void showSettingsNotSaved(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void coverPanelTop(bool cover);
    void placeSettingsNote();

    CVorlaneRemoteControlWidget *m_panel;
    LinkSource m_link;
    QLabel *m_line = nullptr;
    QLineEdit *m_command = nullptr;
    QLabel *m_settingsNote = nullptr;
    QString m_text;
    QString m_style;
    QString m_refusal;
    QTimer m_refusalTimer;
    bool m_placementQueued = false;
    QList<QPointer<QLabel>> m_coveredLabels;
};
