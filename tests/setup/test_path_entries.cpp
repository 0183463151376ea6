// SPDX-License-Identifier: MIT
// The user's PATH as the installer edits it: the folder added once as an
// entry of its own, taken out again as a whole entry only, and every other
// character left where it was.

#include "setup/path_entries.h"

#include <QtTest>

namespace {

// Runs the functions that add a folder to a PATH value and take it out over tables of sample
// values, and compares the resulting text exactly. Adding and removing are first checked apart,
// then chained, so that the second must undo the first. The helpers convert between QString and
// std::wstring and turn a missing result into a marker text. The sample folder has Cyrillic
// letters, so comparing without regard to case has to work beyond ASCII.
const QString FOLDER = QStringLiteral("C:\\Users\\Анна\\AppData\\Local\\Programs\\Orvalis");

// The result as text, "(unchanged)" when there was nothing to do.
QString shown(const std::optional<std::wstring>& result)
{
    // The marker keeps "nothing to do" apart from an empty result: removing the only entry gives
    // "", while removing from an empty PATH gives "(unchanged)".
    return result ? QString::fromStdWString(*result) : QStringLiteral("(unchanged)");
}

QString with(const QString& value)
{
    return shown(path_entries::with_folder(value.toStdWString(), FOLDER.toStdWString()));
}
QString without(const QString& value)
{
    return shown(path_entries::without_folder(value.toStdWString(), FOLDER.toStdWString()));
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
// row, fetching the columns by name.
class TestPathEntries : public QObject {
    Q_OBJECT

private slots:
    void adding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString& f = FOLDER;
        QTest::newRow("no PATH yet") << "" << f;
        QTest::newRow("at the end") << "C:\\bin"
                                    << "C:\\bin;" + f;
        // Its own separator, so that taking it out restores the ';'.
        QTest::newRow("after a trailing separator") << "C:\\bin;"
                                                    << "C:\\bin;;" + f;
        QTest::newRow("there already") << "C:\\bin;" + f + ";D:\\x"
                                       << "(unchanged)";
        // The whole path differs in case, the Cyrillic part included, and still counts as present.
        QTest::newRow("there in another case") << "c:\\users\\АННА\\appdata\\local\\programs\\ORVALIS"
                                               << "(unchanged)";
        QTest::newRow("there with a backslash") << f + "\\"
                                                << "(unchanged)";
        QTest::newRow("there quoted") << "\"" + f + "\";C:\\bin"
                                      << "(unchanged)";
        // Only a whole entry may match; a search for the text alone would find the folder here and
        // wrongly add nothing.
        QTest::newRow("a look-alike is another folder") << f + "2" << f + "2;" + f;
        QTest::newRow("a folder inside is another folder") << f + "\\bin" << f + "\\bin;" + f;
        // Entries are compared as written, so the folder is added even where the variable would
        // expand to the same place.
        QTest::newRow("a variable is not expanded") << "%LOCALAPPDATA%\\Programs\\Orvalis"
                                                    << "%LOCALAPPDATA%\\Programs\\Orvalis;" + f;
        // The quotes make the ';' part of the name, so this value is one entry and the folder is
        // not yet among them.
        QTest::newRow("only a ';' inside quotes") << "\"C:\\a;" + f + "\""
                                                  << "\"C:\\a;" + f + "\";" + f;
    }
    void adding()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(with(value), expected);
    }

    // Unquoted, this folder would read as two entries, "D:\a" and "b". Removal is given the plain
    // name and must still recognise the quoted entry.
    void a_folder_with_a_separator_is_quoted()
    {
        const std::wstring folder = L"D:\\a;b";
        const std::optional<std::wstring> added = path_entries::with_folder(L"C:\\bin", folder);
        QCOMPARE(shown(added), QStringLiteral("C:\\bin;\"D:\\a;b\""));
        // A failed QCOMPARE leaves the function, so *added is reached only when there is a result.
        QCOMPARE(shown(path_entries::without_folder(*added, folder)), QStringLiteral("C:\\bin"));
    }

    void removing_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString& f = FOLDER;
        QTest::newRow("the only entry") << f << "";
        // One separator goes with the entry, whether the entry is last, first or in the middle.
        QTest::newRow("at the end") << "C:\\bin;" + f << "C:\\bin";
        QTest::newRow("at the start") << f + ";C:\\bin"
                                      << "C:\\bin";
        QTest::newRow("in the middle") << "C:\\a;" + f + ";C:\\b"
                                       << "C:\\a;C:\\b";
        QTest::newRow("look-alikes stay whole")
            << f + "2;" + f + ";" + f + "\\bin;X" + f << f + "2;" + f + "\\bin;X" + f;
        // Six entries, three of them empty, become five: only the folder and one ';' go, and the
        // empty ones are not tidied away.
        QTest::newRow("empty entries stay") << ";C:\\a;;" + f + ";C:\\b;"
                                            << ";C:\\a;;C:\\b;";
        // Three spellings of the folder, one of them quoted with a trailing backslash, all go in a
        // single call.
        QTest::newRow("in other cases and quoted, each goes")
            << f.toUpper() + ";C:\\a;\"" + f + "\\\";" + f.toLower() << "C:\\a";
        QTest::newRow("not there") << "C:\\a;" + f + "2"
                                   << "(unchanged)";
        QTest::newRow("only inside quotes with a ';'") << "\"C:\\a;" + f + "\""
                                                       << "(unchanged)";
        QTest::newRow("an empty PATH") << ""
                                       << "(unchanged)";
    }
    void removing()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(without(value), expected);
    }

    // What the uninstaller leaves is what the installer found, character for
    // character, at any length Windows allows.
    void add_then_remove_restores_the_value_data()
    {
        QTest::addColumn<QString>("value");
        QString longest;
        // Each piece is 25 characters, less than the 30 kept free, so the value stays long but
        // leaves room for a separator and the folder within MAX_LENGTH. The padded number makes
        // every entry different.
        while (longest.size() + 30 < qsizetype(path_entries::MAX_LENGTH) - FOLDER.size() - 1)
            longest += QStringLiteral("C:\\Tools\\tool-%1\\bin;").arg(longest.size(), 6, 10, QChar(u'0'));
        // No row may already hold the folder as an entry, or adding would change nothing and the
        // test would fail.
        QTest::newRow("ordinary") << "%SystemRoot%\\system32;C:\\Program Files\\Git\\cmd";
        QTest::newRow("separators at both ends") << ";C:\\a;";
        // Blanks, even at the very end, must survive both steps untrimmed.
        QTest::newRow("empty entries and blanks") << "C:\\a;; ;;C:\\b  ";
        QTest::newRow("a look-alike") << FOLDER + "2";
        QTest::newRow("about 32,000 characters") << longest;
    }
    void add_then_remove_restores_the_value()
    {
        QFETCH(QString, value);
        const QString added = with(value);
        QVERIFY(added != QStringLiteral("(unchanged)"));
        // An empty value takes no separator. For ";C:\a;" the sum is 6 + 1 + 44 = 51 characters.
        QCOMPARE(added.size(), value.size() + (value.isEmpty() ? 0 : 1) + FOLDER.size());
        QVERIFY(added.size() <= qsizetype(path_entries::MAX_LENGTH));
        QCOMPARE(without(added), value);
    }
};

QTEST_GUILESS_MAIN(TestPathEntries)
#include "test_path_entries.moc"
