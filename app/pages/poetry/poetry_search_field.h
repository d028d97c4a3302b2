#pragma once

#include <QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <functional>

class LazyRows;
class QScrollArea;
class QVBoxLayout;

// The search field of the poetry page's top bar (the page's alone) with its history panel:
// focusing the field loads the user's search history, and the panel under the field lists the
// entries that fit the text typed so far. Enter or a picked entry searches.
class PoetrySearchField : public QLineEdit
{
    Q_OBJECT
public:
    using Search = std::function<void(const QString &text)>;

    explicit PoetrySearchField(Search onSearch, QWidget *parent = nullptr);
    ~PoetrySearchField() override;

    // The history as last loaded (or emptied).
    QStringList history() const { return m_history; }
    // The entries the panel lists for the present text.
    QStringList visibleHistory() const;
    bool isPanelShown() const;
    // The floating panel (null until first shown).
    QWidget *panel() const { return m_panel; }

    // Empties the history at once and asks the server to clear it; a failure changes nothing.
    void clearHistory();
    // Searches for an entry of the history.
    void pick(const QString &entry);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> loadHistory();
    QCoro::Task<> sendClear();
    void submit();
    void sync();
    void ensurePanel();
    void fillPanel(const QStringList &entries);
    void placePanel();
    void hidePanel();

    Search m_onSearch;
    QStringList m_history;
    // Raised by every history load and by a clear: only the latest load may fill the list, so
    // an answer that comes after a clear never brings the cleared entries back.
    int m_historyGeneration = 0;
    QPointer<QWidget> m_panel;
    // The entries the panel lists.
    QStringList m_entries;
    LazyRows *m_rows = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_window;
};
