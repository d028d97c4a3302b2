#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class LazyRows;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class WordbookCatalog;

// The catalogue view of the words section: a back link, the title search, the series and level
// chips, and the grid of books whose word lists can be added as wordbooks. It draws what the
// catalogue holds and forwards every choice to it.
class WordbookCatalogView : public QWidget
{
    Q_OBJECT
public:
    using AddEntry = std::function<void(const QJsonObject &entry)>;

    WordbookCatalogView(WordbookCatalog *catalog, std::function<void()> onBack, AddEntry onAdd,
                        QWidget *parent = nullptr);

    // The cards made, those of the entries in sight, in order.
    QList<QWidget *> cards() const;
    int columns() const;
    QScrollArea *grid() const { return m_gridScroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void renderCategories();
    void renderLevels();
    void renderBody();
    QWidget *buildCard(const QJsonObject &entry, int index);
    void placeCards();
    static QScrollArea *chipRow(QHBoxLayout **layout, const QString &objectName);

    WordbookCatalog *m_catalog;
    AddEntry m_onAdd;

    QLineEdit *m_search = nullptr;
    QScrollArea *m_categoryRow = nullptr;
    QHBoxLayout *m_categoryChips = nullptr;
    QList<QPushButton *> m_categoryButtons;
    QList<QJsonObject> m_shownCategories;
    QScrollArea *m_levelRow = nullptr;
    QHBoxLayout *m_levelChips = nullptr;
    QList<QPushButton *> m_levelButtons;
    QList<QJsonObject> m_shownLevels;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_gridScroll = nullptr;
    // The cards of the entries in sight; the catalogue may hold thousands.
    LazyRows *m_grid = nullptr;
    QList<QJsonObject> m_shownEntries;
};
