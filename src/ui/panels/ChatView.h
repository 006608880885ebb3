#pragma once
#include "feeds/Snapshot.h"
#include "ui/kit/Tween.h"
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class ChatEngine;
class KestrelOrb;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Ticker;

// The ask tab: a welcome panel with suggestions while the transcript is
// empty, else the transcript with cited frames, and the question field.
// The view reaches the chat engine through a port so it can be shown over
// any transcript; the rail wires the port to the controller's engine.
class ChatView final : public QWidget
{
    Q_OBJECT
public:
    struct Message
    {
        QUuid id;
        QString role; // "user" marks a question; anything else is an answer
        QString text;
        QList<Snapshot> evidence;
    };
    struct Port
    {
        std::function<QList<Message>()> messages;
        std::function<bool()> thinking;
        // Whether the question was taken.
        std::function<bool(const QString &)> ask;
        std::function<void()> clear;
        // Opens a cited frame in the frame viewer; does nothing once the
        // controller is gone.
        std::function<void(const Snapshot &)> open;
    };
    struct Suggestion
    {
        QString icon;
        QString question;
    };
    static const QList<Suggestion> suggestions;

    explicit ChatView(Port port, QWidget *parent = nullptr);
    // Over the controller's chat engine, following its transcript.
    explicit ChatView(ChatEngine *chat, QWidget *parent = nullptr);
    static Port port(ChatEngine *chat);
    ~ChatView() override;

    // Re-reads the transcript and the pending flag (the engine's change signals call it).
    void refresh();
    // The same inside an animation: the welcome panel fades in or out with
    // `motion` when it comes or goes; the transcript shows at once.
    void refresh(const Animation &motion);

    QString input() const;
    void setInput(const QString &text);
    // The send action of the button and of Return.
    void send();
    void askSuggestion(int index);

    bool welcomeShown() const;
    // How much of the welcome panel shows, 0 to 1, fading included.
    double welcomeOpacity() const;
    bool sendEnabled() const;
    bool suggestionsEnabled() const;
    bool clearShown() const;
    bool thinkingShown() const;
    QLineEdit *field() const { return m_field; }
    QAbstractButton *sendButton() const { return m_send; }
    QList<QAbstractButton *> suggestionButtons() const { return m_suggestions; }
    // Thumbnails of the cited frames, in transcript order.
    QList<QWidget *> thumbnails() const;
    // Selectable text labels of the bubbles, in transcript order.
    QList<QLabel *> bubbleTexts() const;
    QScrollArea *transcript() const { return m_list; }
    int scrolls() const { return m_scrolls; }
    // Where the transcript's glide to the newest message ends.
    int scrollTarget() const;

protected:
    void showEvent(QShowEvent *) override;

private:
    void rebuildRows(const QList<Message> &messages);
    void updateControls();
    void glideTo(int value);

    Port m_port;
    QStackedWidget *m_area;
    // Over the area while the welcome panel fades: a veil of the panel's
    // fill as it comes, a picture of it as it goes.
    QWidget *m_fade;
    Tween m_welcomeIn{1};
    Ticker *m_fader;
    QScrollArea *m_welcome;
    QScrollArea *m_list;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QWidget *m_thinkingLine;
    QLineEdit *m_field;
    QWidget *m_fieldRow;
    QAbstractButton *m_clear;
    QAbstractButton *m_send;
    QList<QAbstractButton *> m_suggestions;
    QList<QUuid> m_shownIDs;
    QList<QWidget *> m_rowWidgets;
    qsizetype m_count = 0;
    int m_scrolls = 0;
    Tween m_glide;
    Ticker *m_glider;
    bool m_thinking = false;
};
