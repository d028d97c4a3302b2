#include "pages/reader/reader_page.h"

#include "pages/reader/ebook_reader_view.h"
#include "pages/reader/reader_logic.h"
#include "services/async.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 34;
const QColor kGrey(0x8a, 0x87, 0x97);

enum View { LoadingView, MessageView, ReadingView };

// m:ss, minutes neither padded nor capped.
QString clock(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

theme::TextStyle grey(qreal size)
{
    return theme::TextStyle{theme::sans(size), kGrey, std::nullopt};
}

QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

ReaderPage::ReaderPage(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
                       std::function<void(bool)> onReaderMode, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ReaderPage"));
    m_controller =
        new ReaderController(itemId, trackId, std::move(onExit), std::move(onReaderMode), {}, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kMargin, 24, kMargin, 24);
    outer->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *back = makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), this, 18);
    connect(back, &QToolButton::clicked, this, &ReaderPage::leave);
    header->addWidget(back, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = plainLabel(QString(), theme::serif(22), this);
    m_subtitle = plainLabel(QString(), grey(12), this);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    outer->addLayout(header);

    m_views = new QStackedWidget(this);
    outer->addWidget(m_views, 1);

    auto *loading = centred(plainLabel(QStringLiteral("正在加载…"), grey(14)));
    m_views->insertWidget(LoadingView, loading);

    auto *message = new QWidget;
    auto *messageLayout = new QVBoxLayout(message);
    messageLayout->addStretch(1);
    m_message = centred(plainLabel(QString(), grey(14), message));
    messageLayout->addWidget(m_message);
    messageLayout->addSpacing(12);
    m_messageButton = makeButton(ButtonKind::Filled, QStringLiteral("返回首页"), message);
    connect(m_messageButton, &QPushButton::clicked, this, &ReaderPage::leave);
    messageLayout->addWidget(m_messageButton, 0, Qt::AlignHCenter);
    messageLayout->addStretch(1);
    m_views->insertWidget(MessageView, message);

    auto *reading = new QWidget;
    auto *readingLayout = new QVBoxLayout(reading);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->setSpacing(12);
    m_cues = new QListWidget(reading);
    m_cues->setWordWrap(true);
    m_cues->setSpacing(4);
    m_cues->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cues->setFont(theme::sans(15));
    connect(m_cues, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_cues->row(item);
        if (row >= 0 && row < m_controller->cues().size())
            m_controller->selectCue(m_controller->cues().at(row));
    });
    readingLayout->addWidget(m_cues, 1);
    auto *transport = new QHBoxLayout;
    m_play = makeButton(ButtonKind::Filled, QStringLiteral("播放"), reading);
    m_play->setMinimumWidth(120);
    connect(m_play, &QPushButton::clicked, m_controller, &ReaderController::togglePlay);
    transport->addWidget(m_play);
    m_time = plainLabel(QString(), grey(13), reading);
    transport->addWidget(m_time);
    transport->addStretch(1);
    readingLayout->addLayout(transport);
    m_views->insertWidget(ReadingView, reading);

    connect(m_controller, &ReaderController::loadStateChanged, this, &ReaderPage::showLoadState);
    connect(m_controller, &ReaderController::trackChanged, this, &ReaderPage::fillCues);
    connect(m_controller, &ReaderController::activeCueChanged, this, &ReaderPage::showActiveCue);
    connect(m_controller, &ReaderController::audioStateChanged, this, &ReaderPage::showAudioState);
    connect(m_controller, &ReaderController::positionChanged, this, &ReaderPage::showTime);
    connect(m_controller, &ReaderController::durationChanged, this, &ReaderPage::showTime);
    connect(m_controller, &ReaderController::notice, this,
            [this](const QString &text, int durationMs) { showSnackBar(this, text, durationMs); });

    m_views->setCurrentIndex(LoadingView);
    m_controller->start();
}

void ReaderPage::showLoadState()
{
    if (m_controller->loading()) {
        m_views->setCurrentIndex(LoadingView);
        return;
    }
    if (const auto ebook = m_controller->ebookItem()) {
        QPointer controller(m_controller);
        showEbookReader(this, *ebook, [controller] {
            if (controller)
                runDetached(controller->exitReader(), "leaving the ebook");
        });
        return;
    }
    if (const auto error = m_controller->error()) {
        m_message->setText(*error);
        m_messageButton->show();
        m_views->setCurrentIndex(MessageView);
        return;
    }
    m_title->setText(m_controller->content()->title());
    m_views->setCurrentIndex(ReadingView);
    fillCues();
    showAudioState();
    showTime();
}

void ReaderPage::fillCues()
{
    const ReaderTrack *track = m_controller->track();
    if (!track)
        return;
    m_subtitle->setText(track->title.trimmed() == m_controller->content()->title().trimmed() ? QString()
                                                                                             : track->title);
    m_cues->clear();
    for (const ReaderCue &cue : track->cues) {
        QString text = cue.sourceText;
        if (!cue.translatedText.isEmpty())
            text += QLatin1Char('\n') + cue.translatedText;
        m_cues->addItem(text); // item text is never read as markup
    }
    showActiveCue();
}

void ReaderPage::showActiveCue()
{
    const auto id = m_controller->activeCueId();
    const QList<ReaderCue> &cues = m_controller->cues();
    for (qsizetype row = 0; id && row < cues.size() && row < m_cues->count(); ++row) {
        if (cues.at(row).id == *id) {
            m_cues->setCurrentRow(int(row));
            m_cues->scrollToItem(m_cues->item(int(row)), QAbstractItemView::PositionAtCenter);
            return;
        }
    }
    m_cues->clearSelection();
}

void ReaderPage::showAudioState()
{
    QString label = QStringLiteral("播放");
    if (m_controller->audioLoading())
        label = QStringLiteral("加载中…");
    else if (m_controller->audioFailed())
        label = QStringLiteral("重试");
    else if (m_controller->playing())
        label = QStringLiteral("暂停");
    m_play->setText(label);
}

void ReaderPage::showTime()
{
    m_time->setText(clock(m_controller->shownPositionMs()) + QStringLiteral(" / ") +
                    clock(m_controller->durationMs()));
}

void ReaderPage::leave()
{
    runDetached(m_controller->exitReader(), "leaving the reader");
}
