#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A JSON value written once: the hosts' reports of --json and --json-lines. It holds what is put
// in and writes the text exactly as QJsonDocument::toJson does (keys in order, the same numbers,
// escapes and indentation), for a small part of the cost of Qt's document classes, which matters
// when thousands of hosts report. Keys are ASCII literals.
class JsonOut {
  public:
    struct Member;

    JsonOut() = default;  // null
    JsonOut(std::nullptr_t) {}
    JsonOut(bool value) : type_(Type::Bool), integer_(value) {}
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonOut(T value) : type_(Type::Integer), integer_(static_cast<qint64>(value)) {}
    JsonOut(double value) : type_(Type::Double), double_(value) {}
    JsonOut(QString text) : type_(Type::String), text_(std::move(text)) {}
    // Text must say what it is: a pointer would otherwise become a bool.
    JsonOut(const char*) = delete;

    static JsonOut Object(std::initializer_list<Member> members = {});
    static JsonOut Array(std::vector<JsonOut> items = {});

    // An object's member; a key it has already is given the new value.
    JsonOut& insert(const char* key, JsonOut value);
    // An array's next item.
    void append(JsonOut value);

    bool isNull() const { return type_ == Type::Null; }

    // The text of QJsonDocument(this).toJson(Compact or Indented), in UTF-8.
    QByteArray toJson(bool compact) const;
    // Appends the value as it stands at `indent` levels inside an indented document.
    void write(std::string& out, int indent, bool compact) const;

  private:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };

    Type type_ = Type::Null;
    qint64 integer_ = 0;
    double double_ = 0;
    QString text_;
    std::vector<JsonOut> items_;     // an array's items, an object's values
    std::vector<const char*> keys_;  // an object's keys in order, beside its values
};

struct JsonOut::Member {
    const char* key;
    JsonOut value;
};
