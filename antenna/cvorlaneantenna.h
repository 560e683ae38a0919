#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include "device/protocol/cdevicestatus.h"

class QSvgRenderer;
class QWidget;
class CVorlaneRemoteControl;
class CVorlaneAntennaUI;

// One antenna: identity, headings and the recoloured SVG arrows the map draws it with.
class CVorlaneAntenna : public QObject
{
    Q_OBJECT

public:
    CVorlaneAntenna(const QString &arrowResource, int index);
    ~CVorlaneAntenna() override;

    void setFixedArrows(const QString &first, const QString &second);
    void setColor(const QColor &color);
    QColor color() const;

    QSvgRenderer *rotorArrow() const;
    QSvgRenderer *idleArrow() const;
    QSvgRenderer *fixedArrow() const;
    QSvgRenderer *currentFixedArrow() const;

    double angle() const;
    void setAngle(double angle);
    double target() const;
    void setTarget(double target);
    void clearTarget();
    double lastTarget() const;
    void setLastTarget(double target);
    bool hasPendingTarget() const;
    double displayAngle() const;
    void setDisplayAngle(double angle);
    bool isRotating() const;
    void setRotating(bool rotating);

    int index() const;
    void setIndex(int index);
    int rotorIndex() const;
    void setRotorIndex(int rotorIndex);
    QString name() const;
    void setName(const QString &name);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    CVorlaneRemoteControl *controller() const;
    void setController(CVorlaneRemoteControl *controller);
    QWidget *mapWidget() const;
    void setMapWidget(QWidget *mapWidget);
    CDeviceStatus status() const;
    void setStatus(const CDeviceStatus &status);

    bool hasRotor() const;
    bool isRotorSelected() const;

    CVorlaneAntennaUI *panel() const;
    void setPanel(CVorlaneAntennaUI *panel);
    void refreshPanel();

    // The SVG text of a resource (uncompressed when stored compressed), empty when missing.
    static QString loadArrowText(const QString &resourcePath);
    // The SVG text with every exact "fill:#ffffff" turned into the colour's fill.
    static QString recolored(const QString &svgText, const QColor &color);

signals:
    void onRotationDone();

private:
    double m_displayAngle = 0.0;
    CDeviceStatus m_status;
    CVorlaneRemoteControl *m_controller = nullptr;
    int m_index = 0;
    int m_rotorIndex = -1;
    QString m_name;
    // Guarded: the window that owns them may go while the controller still polls.
    QPointer<QWidget> m_mapWidget;
    QPointer<CVorlaneAntennaUI> m_panel;
    bool m_enabled = false;
    // Each renderer is made from its (recoloured) text when first asked for: the colour is set
    // several times while the window is built, and most arrows are not drawn before the first frame.
    static QSvgRenderer *renderer(QSvgRenderer *&slot, const QString &svg);
    mutable QSvgRenderer *m_rotorArrow = nullptr;
    mutable QSvgRenderer *m_idleArrow = nullptr;
    mutable QSvgRenderer *m_currentFixedArrow = nullptr;
    mutable QSvgRenderer *m_fixedArrow = nullptr;
    bool m_hasFixedArrows = false;
    QString m_rotorArrowSvg;
    QString m_idleArrowSvg;
    QString m_fixedArrowSvg;
    QString m_currentFixedArrowSvg;
    QString m_arrowText;
    QString m_firstFixedArrowText;
    QString m_secondFixedArrowText;
    QString m_arrowResource;
    bool m_rotating = false;
    double m_angle = 0.0;
    QColor m_color;
    double m_target = -1.0;
    double m_lastTarget = -1.0;
};
