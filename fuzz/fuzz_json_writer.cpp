// SPDX-License-Identifier: MIT
// The JSON body writer, on trees of values built from arbitrary bytes: null,
// bools, integers of every width, doubles and floats of every bit pattern,
// strings from arbitrary UTF-8, raw UTF-16 (lone surrogates included) and
// code points beyond U+FFFF, lists, string lists and objects with members in
// any order (repeated names included), nested, plus the odd value of a type
// the writer does not support.
// Properties:
// - the writer gives up (nullopt) exactly when the tree holds a NaN, an
//   infinity or an unsupported value; a top-level object writes the same
//   through both entry points;
// - otherwise its text is pure printable ASCII in the one fixed form (", "
//   and ": " separators, no other white space), which a strict reader of our
//   own reads back to the very same tree: the same members in the same order,
//   strings equal code unit for code unit, integers digit for digit, doubles
//   and floats bit for bit;
// - and QJsonDocument::fromJson reads it without error to the same values
//   (there, an object's members are compared by name, as QJsonObject keeps
//   one value per name in its own order).

#include "app/json_writer.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using fuzz::require;

namespace {

// What a generated value is, independently of how QVariant holds it.
struct Model {
    // The kind says which of the fields below carries the value; the others keep their defaults.
    // Null is the default, so an untouched Model already describes an empty QVariant.
    enum Kind { Null, Bool, Signed, Unsigned, Double, Float, String, Array, Object, Unsupported };
    Kind kind = Null;
    bool flag = false;
    qint64 signed_value = 0;
    quint64 unsigned_value = 0;
    double double_value = 0;
    float float_value = 0;
    QString text;
    std::vector<Model> items; // the elements, or the members' values
    std::vector<QString> names; // the members' names, in order

    // Walks the tree and is true when the writer must produce text. One NaN deep in a nested list
    // makes the whole tree unwritable, while an empty array or object is writable, because all_of
    // holds on an empty range.
    bool writable() const
    {
        switch (kind) {
        case Unsupported:
            return false;
        case Double:
            return std::isfinite(double_value);
        case Float:
            return std::isfinite(float_value);
        case Array:
        case Object:
            return std::all_of(items.begin(), items.end(), [](const Model& m) { return m.writable(); });
        default:
            return true;
        }
    }
};

// The two halves describe the same value and have to be filled together: the QVariant goes to the
// writer, and the model is what its output is checked against.
struct Generated {
    QVariant value;
    Model model;
};

// The root is at depth 0 and a container adds children through value() while its own depth is
// below this, so value() runs at depth 6 at the deepest.
constexpr int MAX_DEPTH = 6;
// Bounds the calls to value() over the whole tree. Once the count is reached, the open containers
// end with the members they already have, and the model records just those.
constexpr int MAX_NODES = 300;

// Turns the input bytes into a random tree, building the QVariant and its Model side by side. It
// holds the reader by reference, so the reader must outlive it, and the order of the draws decides
// what a given input means.
class Generator {
public:
    explicit Generator(fuzz::Reader& in)
        : in_(in)
    {
    }

    QString text()
    {
        switch (in_.byte() % 4) {
        case 0: {
            // Arbitrary bytes read as UTF-8: invalid sequences become U+FFFD.
            return QString::fromUtf8(in_.bytes(in_.byte() % 32));
        }
        case 1: {
            // Raw UTF-16 code units: lone and reversed surrogates, controls, U+FFFF.
            const int count = in_.byte() % 16;
            QString out;
            for (int i = 0; i < count; ++i)
                out.append(QChar(char16_t(in_.value<uint16_t>())));
            return out;
        }
        case 2: {
            // Code points, mostly beyond U+FFFF.
            const int count = in_.byte() % 8;
            QString out;
            for (int i = 0; i < count; ++i) {
                // The remainder lies in 0..0x10FFFF. A point above 0xFFFF becomes a surrogate
                // pair, as 0x1F600 becomes D83D DE00; a smaller one is a single unit, which may
                // itself be a lone surrogate.
                const char32_t point = in_.value<uint32_t>() % 0x110000;
                if (point >= 0x10000) {
                    out.append(QChar(QChar::highSurrogate(point)));
                    out.append(QChar(QChar::lowSurrogate(point)));
                } else {
                    out.append(QChar(char16_t(point)));
                }
            }
            return out;
        }
        // Latin-1 turns each byte into one code unit. The replacements make '#' a quote and '%' a
        // backslash, so these two escapes turn up more often than from their own byte values
        // alone.
        default:
            // Printable ASCII with the characters that need escapes.
            return QString::fromLatin1(in_.bytes(in_.byte() % 16)).replace(u'#', u'"').replace(u'%', u'\\');
        }
    }

    // Builds one node and, for containers, its children by recursion. Each case must set the model
    // to exactly what the QVariant holds, or the later checks would blame the writer for a
    // difference made here.
    Generated value(int depth)
    {
        // Counted before any children are made, so the loops below see a total that includes this
        // node.
        ++nodes_;
        Generated g;
        Model& m = g.model;
        const uint8_t kind = in_.byte();
        // Strings, lists and objects take two remainders each and so come up twice as often as the
        // single cases. Remainder 17 falls to the default, an unsupported value: a byte of 35
        // gives 35 % 18 = 17.
        switch (kind % 18) {
        // Leaves an invalid QVariant beside a Null model, so the writer is expected to write null
        // for it, just as for the nullptr in the next case.
        case 0:
            break;
        case 1:
            g.value = QVariant::fromValue(nullptr);
            break;
        case 2:
            m.kind = Model::Bool;
            m.flag = in_.byte() & 1;
            g.value = m.flag;
            break;
        case 3:
            m.kind = Model::Signed;
            m.signed_value = in_.value<qint32>();
            // The model's field is 64 bits wide; the cast back loses nothing, since the value was
            // read as 32 bits, and makes the QVariant hold a 32-bit integer.
            g.value = qint32(m.signed_value);
            break;
        case 4:
            m.kind = Model::Signed;
            m.signed_value = in_.value<qint64>();
            g.value = m.signed_value;
            break;
        case 5:
            m.kind = Model::Unsigned;
            m.unsigned_value = in_.value<quint64>();
            g.value = m.unsigned_value;
            break;
        case 6:
            small_integer(g);
            break;
        case 7:
            // Any bit pattern may come out, NaN and infinities included. In that case writable()
            // is false and the writer has to give up.
            m.kind = Model::Double;
            m.double_value = in_.value<double>();
            g.value = m.double_value;
            break;
        case 8: {
            // Values that random bits would rarely hit: signed zeros, the smallest subnormal and
            // normal doubles, the largest double and sizes around a change of notation.
            // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is stored as
            // 9007199254740992. The last three must make the writer give up.
            static const double notable[] = {
                0.1,
                -0.0,
                0.0,
                1e300,
                -1e-300,
                5e-324,
                2.2250738585072014e-308,
                std::numeric_limits<double>::max(),
                9007199254740993.0,
                1e21,
                123456789012.0,
                0.5,
                std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(),
            };
            m.kind = Model::Double;
            m.double_value = notable[in_.byte() % std::size(notable)];
            g.value = m.double_value;
            break;
        }
        case 9:
            m.kind = Model::Float;
            m.float_value = in_.value<float>();
            g.value = m.float_value;
            break;
        case 10:
        case 11:
            m.kind = Model::String;
            m.text = text();
            g.value = m.text;
            break;
        case 12:
        case 13: {
            m.kind = Model::Array;
            QVariantList list;
            const int count = in_.byte() % 5;
            // The limits are tested again before each element because the recursive call raises
            // nodes_. The model gets an item exactly when the list does, so their sizes agree even
            // when the loop stops early.
            for (int i = 0; i < count && depth < MAX_DEPTH && nodes_ < MAX_NODES; ++i) {
                Generated element = value(depth + 1);
                list.append(element.value);
                m.items.push_back(std::move(element.model));
            }
            g.value = list;
            break;
        }
        // A QStringList is a different QVariant type from a QVariantList but must be written as
        // the same kind of array, hence the shared model kind. Its strings do not count towards
        // nodes_; at most four are added here.
        case 14: {
            m.kind = Model::Array;
            QStringList list;
            const int count = in_.byte() % 5;
            for (int i = 0; i < count; ++i) {
                Model element;
                element.kind = Model::String;
                element.text = text();
                list.append(element.text);
                m.items.push_back(std::move(element));
            }
            g.value = list;
            break;
        }
        case 15:
        case 16: {
            m.kind = Model::Object;
            // The local variable is already in scope in its own initializer and hides the method
            // of the same name, so this-> is needed to reach the method.
            json::Object object = this->object(depth, m);
            g.value = QVariant::fromValue(object);
            break;
        }
        // Three types the writer must refuse. A QVariantMap is among them although it resembles an
        // object; objects are passed as json::Object, which keeps member order and repeated names.
        default:
            m.kind = Model::Unsupported;
            switch (in_.byte() % 3) {
            case 0:
                g.value = QVariantMap{{QStringLiteral("a"), 1}};
                break;
            case 1:
                g.value = QByteArray("bytes");
                break;
            default:
                g.value = QDate(2024, 1, 1);
                break;
            }
            break;
        }
        return g;
    }

    // Also called directly for a top-level object, with a fresh model, so it sets the kind itself.
    // The object it builds is not counted in nodes_ here; its members are, through value().
    json::Object object(int depth, Model& m)
    {
        m.kind = Model::Object;
        json::Object object;
        const int count = in_.byte() % 5;
        QString previous;
        for (int i = 0; i < count && depth < MAX_DEPTH && nodes_ < MAX_NODES; ++i) {
            // Now and then a name used before: the object keeps both members.
            const QString name = (i > 0 && in_.byte() % 4 == 0) ? previous : text();
            previous = name;
            Generated member = value(depth + 1);
            object.append({name, member.value});
            // Names and items grow in step, so names[i] belongs to items[i]. Both comparisons
            // below pair them by that index.
            m.names.push_back(name);
            m.items.push_back(std::move(member.model));
        }
        return object;
    }

private:
    // Covers the integer types other than those value() makes directly; each reaches QVariant
    // under its own C++ type. The same cast feeds the model and the QVariant, so both hold the
    // value after narrowing: 0x18000 as a short keeps 0x8000, which is -32768.
    void small_integer(Generated& g)
    {
        Model& m = g.model;
        const qint64 raw = in_.value<qint64>();
        m.kind = Model::Signed;
        switch (in_.byte() % 8) {
        case 0:
            m.signed_value = short(raw);
            g.value = QVariant::fromValue(short(raw));
            break;
        case 1:
            m.signed_value = static_cast<signed char>(raw);
            g.value = QVariant::fromValue(static_cast<signed char>(raw));
            break;
        case 2:
            // Whether char is signed depends on the platform: byte 0xE9 is -23 or 233. The model
            // takes the result of the same cast, and Signed can hold either.
            m.signed_value = char(raw);
            g.value = QVariant::fromValue(char(raw));
            break;
        case 3:
            // long has 32 bits on some platforms and 64 on others. Taking the model from the cast
            // value keeps the two halves equal on both.
            m.signed_value = long(raw);
            g.value = QVariant::fromValue(long(raw));
            break;
        case 4:
            m.kind = Model::Unsigned;
            m.unsigned_value = static_cast<unsigned short>(raw);
            g.value = QVariant::fromValue(static_cast<unsigned short>(raw));
            break;
        case 5:
            m.kind = Model::Unsigned;
            m.unsigned_value = static_cast<unsigned char>(raw);
            g.value = QVariant::fromValue(static_cast<unsigned char>(raw));
            break;
        case 6:
            m.kind = Model::Unsigned;
            m.unsigned_value = static_cast<unsigned int>(raw);
            g.value = QVariant::fromValue(static_cast<unsigned int>(raw));
            break;
        default:
            m.kind = Model::Unsigned;
            m.unsigned_value = static_cast<unsigned long>(raw);
            g.value = QVariant::fromValue(static_cast<unsigned long>(raw));
            break;
        }
    }

    fuzz::Reader& in_;
    int nodes_ = 0;
};

// A strict reader of the writer's fixed form. It aborts on anything else.
struct Node {
    // JSON has one kind of number, so the four numeric kinds of Model all meet Number here; the
    // model decides how the digits are to be read.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool flag = false;
    // The number's text as written. Converting it to a double at this point would round large
    // 64-bit integers and hide a wrong last digit.
    QByteArray number;
    QString text;
    std::vector<Node> items; // the elements, or the members' values
    std::vector<QString> names;
};

// A recursive-descent reader that decides by looking one character ahead. It keeps a reference to
// the text, which must stay alive while it reads.
class StrictReader {
public:
    explicit StrictReader(const QByteArray& text)
        : text_(text)
    {
    }

    Node document()
    {
        Node node = value();
        // Anything left after the first complete value is an error, so "1 " and "01" both fail
        // here: number() stops after the 1 and after the 0.
        require(pos_ == text_.size());
        return node;
    }

private:
    // Gives NUL at the end of the text. No branch accepts NUL, so cut-off input ends in a failed
    // requirement and not in a read past the end.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    // The one place where the position moves, so the bounds check here covers all reading.
    char next()
    {
        require(pos_ < text_.size());
        return text_[pos_++];
    }
    void expect(const char* literal)
    {
        for (const char* c = literal; *c; ++c)
            require(next() == *c);
    }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    Node value()
    {
        Node node;
        switch (peek()) {
        case 'n':
            expect("null");
            break;
        case 't':
            expect("true");
            node.kind = Node::Bool;
            node.flag = true;
            break;
        case 'f':
            expect("false");
            node.kind = Node::Bool;
            break;
        case '"':
            node.kind = Node::String;
            node.text = string();
            break;
        case '[':
            node.kind = Node::Array;
            next();
            // Handles "[]" apart, because the loop below starts by reading an element. After a
            // comma another value must follow: in "[1, ]" value() would meet the ']' and fail in
            // number().
            if (peek() == ']') {
                next();
                break;
            }
            for (;;) {
                node.items.push_back(value());
                if (peek() == ']') {
                    next();
                    break;
                }
                expect(", ");
            }
            break;
        case '{':
            node.kind = Node::Object;
            next();
            if (peek() == '}') {
                next();
                break;
            }
            for (;;) {
                require(peek() == '"');
                QString name = string();
                expect(": ");
                // Names are kept in the order read, repeats included, so that a dropped, merged or
                // reordered member shows when compared with the model.
                node.names.push_back(std::move(name));
                node.items.push_back(value());
                if (peek() == '}') {
                    next();
                    break;
                }
                expect(", ");
            }
            break;
        // Whatever starts no other value is tried as a number, and number() rejects it unless a
        // digit or a minus sign and a digit come first.
        default:
            node.kind = Node::Number;
            node.number = number();
            break;
        }
        return node;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    QByteArray number()
    {
        const qsizetype start = pos_;
        if (peek() == '-')
            next();
        require(is_digit(peek()));
        // A leading zero stands alone. In "01" just the 0 is taken, and the 1 left over fails in
        // the caller, which expects a separator, a closing bracket or the end.
        if (next() != '0') {
            while (is_digit(peek()))
                next();
        }
        if (peek() == '.') {
            next();
            // At least one digit must follow the point, so "1." is refused; the exponent below has
            // the same rule, so "1e+" is too.
            require(is_digit(peek()));
            while (is_digit(peek()))
                next();
        }
        if (peek() == 'e' || peek() == 'E') {
            next();
            if (peek() == '+' || peek() == '-')
                next();
            require(is_digit(peek()));
            while (is_digit(peek()))
                next();
        }
        return text_.mid(start, pos_ - start);
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        require(false);
        return 0;
    }

    // Each \uXXXX is one UTF-16 code unit, paired or not.
    QString string()
    {
        require(next() == '"');
        QString out;
        for (;;) {
            const char c = next();
            // Applies to the raw bytes of the string, so control and non-ASCII characters can pass
            // only as escapes. The cast matters where char is signed, since a byte such as 0xC3
            // would otherwise compare as negative.
            require(uchar(c) >= 0x20 && uchar(c) < 0x80);
            if (c == '"')
                return out;
            if (c != '\\') {
                out.append(QLatin1Char(c));
                continue;
            }
            switch (next()) {
            case '"':
                out.append(u'"');
                break;
            case '\\':
                out.append(u'\\');
                break;
            case '/':
                out.append(u'/');
                break;
            case 'b':
                out.append(u'\b');
                break;
            case 'f':
                out.append(u'\f');
                break;
            case 'n':
                out.append(u'\n');
                break;
            case 'r':
                out.append(u'\r');
                break;
            case 't':
                out.append(u'\t');
                break;
            case 'u': {
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i)
                    unit = char16_t(unit * 16 + hex(next()));
                out.append(QChar(unit));
                break;
            }
            default:
                require(false);
            }
        }
    }

    const QByteArray& text_;
    qsizetype pos_ = 0;
};

// Reads the whole text as the given type. A value out of range, or characters left over such as
// ".0" after an integer, fail the requirement, and from_chars does not depend on the locale.
template <typename Number> Number read_number(const QByteArray& text)
{
    Number out{};
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), out);
    require(result.ec == std::errc() && result.ptr == text.constData() + text.size());
    return out;
}

// Compares bytes because == would take -0.0 and 0.0 as equal, and a lost sign would go unnoticed.
template <typename Floating> bool same_bits(Floating a, Floating b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The strict reading against the model: exact in every respect.
void check_exact(const Node& node, const Model& model)
{
    switch (model.kind) {
    case Model::Null:
        require(node.kind == Node::Null);
        break;
    case Model::Bool:
        require(node.kind == Node::Bool && node.flag == model.flag);
        break;
    case Model::Signed:
        require(node.kind == Node::Number);
        // The value alone is not enough: "-0" reads as 0 too. The comparison of the text after it
        // admits just the one plain spelling.
        require(read_number<qint64>(node.number) == model.signed_value);
        require(node.number == QByteArray::number(model.signed_value)); // plain decimal, no exponent
        break;
    case Model::Unsigned:
        require(node.kind == Node::Number);
        require(read_number<quint64>(node.number) == model.unsigned_value);
        require(node.number == QByteArray::number(model.unsigned_value));
        break;
    case Model::Double:
        require(node.kind == Node::Number);
        // Reading rounds to the nearest double, so equal bits show that enough digits were written
        // to tell this value from its neighbours.
        require(same_bits(read_number<double>(node.number), model.double_value));
        break;
    case Model::Float:
        require(node.kind == Node::Number);
        // Read straight as a float, so the text needs just the digits that a float needs; "0.1" is
        // enough for 0.1f.
        require(same_bits(read_number<float>(node.number), model.float_value));
        break;
    case Model::String:
        require(node.kind == Node::String && node.text == model.text);
        break;
    case Model::Array:
        // The sizes are compared first because the loop indexes both vectors by the model's size.
        require(node.kind == Node::Array && node.items.size() == model.items.size());
        for (size_t i = 0; i < model.items.size(); ++i)
            check_exact(node.items[i], model.items[i]);
        break;
    case Model::Object:
        require(node.kind == Node::Object && node.items.size() == model.items.size());
        require(node.names == model.names);
        for (size_t i = 0; i < model.items.size(); ++i)
            check_exact(node.items[i], model.items[i]);
        break;
    // Not reached from check_written, which returns early when any part of the tree is
    // unsupported.
    case Model::Unsupported:
        require(false);
        break;
    }
}

bool same_value(const QJsonValue& value, const Model& model);

// Compares an integer with what Qt read. isDouble() is true for integers as well, since QJsonValue
// has one number type.
bool same_integer(const QJsonValue& value, qint64 expected)
{
    if (!value.isDouble())
        return false;
    // toInteger returns its argument when the number is not an exact integer. The sentinel differs
    // from the expected value, 1 for 0 and 0 for all others, so that fallback cannot pass for a
    // match.
    const qint64 sentinel = expected == 0 ? 1 : 0;
    if (value.toInteger(sentinel) == expected)
        return true;
    // Beyond 2^53 a reader may hold the number as a double; the digits
    // themselves were compared exactly by the strict reader.
    return std::abs(double(expected)) > 9007199254740992.0 && value.toDouble() == double(expected);
}

// The looser comparison, against Qt's reading. It returns a result where check_exact aborts,
// because a repeated member name has several candidates and a mismatch with one of them is not yet
// a failure.
bool same_value(const QJsonValue& value, const Model& model)
{
    switch (model.kind) {
    case Model::Null:
        return value.isNull();
    case Model::Bool:
        return value.isBool() && value.toBool() == model.flag;
    case Model::Signed:
        return same_integer(value, model.signed_value);
    case Model::Unsigned:
        // QJsonValue holds integers as qint64. A larger one, from 9223372036854775808 up, is read
        // as a double, so the expected value is rounded the same way before comparing.
        if (model.unsigned_value <= quint64(std::numeric_limits<qint64>::max()))
            return same_integer(value, qint64(model.unsigned_value));
        return value.isDouble() && value.toDouble() == double(model.unsigned_value);
    case Model::Double:
        // Here == treats -0.0 and 0.0 as equal; the sign was already compared bit for bit in
        // check_exact.
        return value.isDouble() && value.toDouble() == model.double_value;
    case Model::Float:
        // The text may carry just enough digits for a float. "0.1" read as a double differs from
        // 0.1f widened to double, but narrowing it gives the same float again.
        return value.isDouble() && float(value.toDouble()) == model.float_value;
    case Model::String:
        return value.isString() && value.toString() == model.text;
    case Model::Array: {
        // toArray() on another type returns an empty array, which would match an empty model; the
        // type is therefore tested first. The object case does the same.
        if (!value.isArray())
            return false;
        const QJsonArray array = value.toArray();
        if (size_t(array.size()) != model.items.size())
            return false;
        for (size_t i = 0; i < model.items.size(); ++i) {
            if (!same_value(array.at(qsizetype(i)), model.items[i]))
                return false;
        }
        return true;
    }
    case Model::Object: {
        if (!value.isObject())
            return false;
        const QJsonObject object = value.toObject();
        // Collects the distinct names, since QJsonObject holds one member per name. Members a, b,
        // a give two names, and the object must have exactly two.
        QStringList names;
        for (const QString& name : model.names) {
            if (!names.contains(name))
                names.append(name);
        }
        if (object.size() != names.size())
            return false;
        // A repeated name keeps one of its values.
        for (const QString& name : names) {
            if (!object.contains(name))
                return false;
            const QJsonValue member = object.value(name);
            bool matches = false;
            // Accepts the value of any member with this name: for a: 1, a: 2 either value will do.
            // That both were written, in order, was checked by the strict reader.
            for (size_t i = 0; i < model.names.size() && !matches; ++i)
                matches = model.names[i] == name && same_value(member, model.items[i]);
            if (!matches)
                return false;
        }
        return true;
    }
    case Model::Unsupported:
        return false;
    }
    return false;
}

// Judges one result of the writer, first whether it should exist at all, then its characters, its
// exact form and Qt's reading of it.
void check_written(const std::optional<QByteArray>& written, const Model& model)
{
    if (!model.writable()) {
        require(!written.has_value());
        return;
    }
    require(written.has_value());
    const QByteArray& text = *written;
    // Covers the whole text, also outside strings, so a line break or tab used as layout is
    // refused.
    for (const char c : text)
        require(uchar(c) >= 0x20 && uchar(c) < 0x80);

    check_exact(StrictReader(text).document(), model);

    // QJsonDocument reads only arrays and objects at the top.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    require(error.error == QJsonParseError::NoError);
    // The added brackets let a lone scalar be parsed, "3" becoming "[3]". The size must be 1,
    // because text such as "1, 2" would also parse inside them, as two elements.
    require(document.isArray() && document.array().size() == 1);
    require(same_value(document.array().at(0), model));
}

} // namespace

// libFuzzer calls this once before the first input. The handler takes Qt's messages in place of
// the default output.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzz::ignore_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    Generator generate(in);
    // The first byte picks the entry point, and the tree is drawn from the bytes after it. Reader
    // and generator are new for each input, so no state carries over between runs.
    if (in.byte() & 1) {
        // An object at the top, as the tracker writes its bodies.
        Model model;
        const json::Object object = generate.object(0, model);
        const std::optional<QByteArray> written = json::write(object);
        // Compares the optionals themselves: both calls must give up, or both must give the same
        // bytes. The result then needs checking against the model just once.
        require(json::write(QVariant::fromValue(object)) == written);
        check_written(written, model);
    } else {
        const Generated generated = generate.value(0);
        check_written(json::write(generated.value), generated.model);
    }
    return 0;
}
