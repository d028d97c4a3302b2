/*
 * Checks how word tokens become the text of a sentence. Each data row goes through the join
 * function directly and then, wrapped as a cue with an empty source text, through the sentence
 * function, so the two must agree. The last test covers the cases around the joining: a cue with
 * its own text and a cue with nothing at all.
 */
#include "pages/reader/cue_sentence_logic.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// A sentence put together from word tokens reads as written: no space before closing
// punctuation or the second half of a contraction, none after an opening bracket or quote.
class TestCueSentenceLogic : public QObject
{
    Q_OBJECT

    static ReaderCue cue(const QStringList &tokens, const QString &source = QString())
    {
        QJsonArray words;
        for (const QString &token : tokens)
            words.append(QJsonObject{{"text", token}});
        // Every cue carries a source_text key, empty unless a source is given, so falling back to
        // the tokens depends on the text being empty and not on the key being absent.
        return reader::readCue(QJsonObject{{"id", 1}, {"source_text", source}, {"words", words}});
    }

private Q_SLOTS:
    void joinsTokensAsWritten_data()
    {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("full stop") << QStringList{"We", "went", "today", "."} << "We went today.";
        QTest::newRow("comma") << QStringList{"Not", "I", ",", "said", "the", "duck", "."}
                               << "Not I, said the duck.";
        QTest::newRow("question and exclamation")
            << QStringList{"Who", "will", "help", "?", "Yes", "!"} << "Who will help? Yes!";
        QTest::newRow("ellipsis and colon") << QStringList{"Wait", "…", "now", ":", "go"} << "Wait… now: go";
        QTest::newRow("quotes") << QStringList{"She", "said", "“", "Hi", "”", "."} << "She said “Hi”.";
        QTest::newRow("brackets") << QStringList{"a", "(", "big", ")", "hen"} << "a (big) hen";
        QTest::newRow("contractions")
            << QStringList{"I", "'m", "sure", "it", "’s", "not", "."} << "I'm sure it’s not.";
        QTest::newRow("split negation") << QStringList{"Do", "n't", "go"} << "Don't go";
        // A run of marks comes as one token, so the spacing rule has to hold for tokens longer
        // than one character.
        QTest::newRow("several marks") << QStringList{"Really", "?!", "Yes", "..."} << "Really?! Yes...";
        QTest::newRow("Chinese punctuation") << QStringList{"好", "，", "走", "。"} << "好，走。";
        // The empty token adds no space of its own: "Hi" is followed directly by the comma.
        QTest::newRow("empty tokens skipped") << QStringList{"Hi", "", ",", "Tom"} << "Hi, Tom";
        QTest::newRow("leading mark") << QStringList{",", "Tom"} << ", Tom";
    }
    void joinsTokensAsWritten()
    {
        QFETCH(QStringList, tokens);
        QFETCH(QString, sentence);
        QCOMPARE(cuesentence::join(tokens), sentence);
        // A cue without its own text reads the same from its tokens.
        QCOMPARE(cuesentence::sentence(cue(tokens)), sentence);
    }

    void sourceTextWinsOverTheTokens()
    {
        QCOMPARE(cuesentence::sentence(cue({"Hi", ",", "Tom"}, "Hi there, Tom!")), QString("Hi there, Tom!"));
        // Neither text nor tokens gives an empty sentence.
        QCOMPARE(cuesentence::sentence(cue({})), QString());
    }
};

QTEST_GUILESS_MAIN(TestCueSentenceLogic)
#include "test_cue_sentence_logic.moc"
