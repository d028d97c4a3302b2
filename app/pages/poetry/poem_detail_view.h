#pragma once

#include "pages/poetry/poem_detail_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AudioPlayer;
class AnnotationCard;
class DetailActionButton;
class DetailPill;
class PoemBody;
class PoetryPassageTabs;
class QLabel;
class QTimer;
class QVBoxLayout;
class SpacedText;
class TimedHeaderText;

// One poem on one scrolling page: the header, the poem body with pinyin, variants and
// annotations, the favourite / recitation-list / copy buttons, the tags, the passages and the
// related poems. With a recording it recites the poem, lighting each character as it is spoken.
class PoemDetailView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoemDetailView(const QString &slug, OpenSlug onOpenPoem, OpenSlug onOpenAuthor, OpenSlug onOpenTag,
                   QWidget *parent = nullptr);
    ~PoemDetailView() override;

    QString slug() const { return m_slug; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    QString error() const { return m_error; }
    std::optional<QJsonObject> poem() const { return m_poem; }
    bool showsPinyin() const { return m_showPinyin; }
    QString passage() const { return m_tab; }
    bool isReciting() const { return m_recitation.reciting(); }
    // The timing entry being recited, or null.
    const PoemWord *activeWord() const { return m_recitation.litWord(); }
    AudioPlayer *player() const { return m_player.get(); }
    // The annotation whose card is open, or -1; the card itself.
    int shownAnnotation() const { return m_shownAnnotation; }
    AnnotationCard *annotationCard() const;
    PoemBody *body() const { return m_body; }

    // How often the lit character follows the player while reciting.
    static void setRecitationTickMs(int ms);

Q_SIGNALS:
    // The page shows its state afresh (after a load, a failure or a retry).
    void rendered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> mutate(bool favorite);
    void toggleRecite();
    void copy();
    void selectPassage(const QString &key);

    void onPlayerState();
    void onPosition(qint64 positionMs);
    void showLit();

    void showAnnotation(int annotation, const QPoint &windowPos);
    void hideAnnotation();

    // Builds the page for the present state: loading, failure or the poem.
    void render();
    QWidget *buildPage();
    QWidget *buildHeader();
    QWidget *buildLeftColumn();
    QWidget *buildRightColumn();
    QWidget *buildPassageCard();
    // The parts that change in place.
    void updateActions();
    void updateRecitePill();
    void updatePassage();
    void snack(const QString &text);

    QString m_slug;
    OpenSlug m_onOpenPoem;
    OpenSlug m_onOpenAuthor;
    OpenSlug m_onOpenTag;

    std::optional<QJsonObject> m_poem;
    QJsonArray m_related;
    bool m_loading = true;
    bool m_busy = false;
    QString m_error;
    bool m_showPinyin = true;
    QString m_tab = QStringLiteral("translation");
    std::unique_ptr<AudioPlayer> m_player;
    poem_detail::Recitation m_recitation;
    QString m_audioUrl;
    bool m_startPending = false; // a play was asked for and no sound has come yet
    QTimer *m_tick;
    int m_loadGeneration = 0;
    int m_shownAnnotation = -1;
    QPointer<AnnotationCard> m_card;
    bool m_filtering = false;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    // Parts of the shown page updated in place (null while loading or failed).
    PoemBody *m_body = nullptr;
    QList<TimedHeaderText *> m_headerTexts; // title, dynasty, author
    DetailPill *m_recitePill = nullptr;
    DetailPill *m_pinyinPill = nullptr;
    DetailActionButton *m_favoriteButton = nullptr;
    DetailActionButton *m_memorizeButton = nullptr;
    DetailActionButton *m_copyButton = nullptr;
    QLabel *m_masteredNote = nullptr;
    PoetryPassageTabs *m_tabs = nullptr;
    SpacedText *m_passageText = nullptr;
    QLabel *m_passageNote = nullptr;
};
