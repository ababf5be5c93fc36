// Java objects of the integration layer's stand-in: every object answers
// "getClass" (whose object answers "getName") and "toString", as any Java
// object does through the Java machine's COM bridge; dates and the layer's
// date converter build on that.
#ifndef TOOLS_TIVANO_STANDIN_JAVAOBJECTS_H_
#define TOOLS_TIVANO_STANDIN_JAVAOBJECTS_H_

#include <cstdint>
#include <string>

#include "FakeDispatch.h"

namespace tivano {

class JavaObject : public FakeDispatch {
  public:
    const std::u16string& JavaClassName() const { return javaClassName_; }

  protected:
    // "toString" gives the class name and the object's number until a
    // subclass declares its own.
    explicit JavaObject(std::u16string javaClassName);

  private:
    std::u16string javaClassName_;
};

// A new object of a plain Java class, with the methods the caller declares.
class PlainJavaObject final : public JavaObject {
  public:
    explicit PlainJavaObject(std::u16string javaClassName) : JavaObject(std::move(javaClassName)) {}
};

// java.util.Date: a moment in seconds since 1970 (any 64-bit value).
class JavaDate final : public JavaObject {
  public:
    explicit JavaDate(std::int64_t seconds);
    std::int64_t Seconds() const { return seconds_; }

  private:
    std::int64_t seconds_;
};

// The layer's "DateConverter": "JavaToC" gives a Java date's seconds
// (VT_I4, or VT_I8 beyond 32 bits), "CToJava" a new Java date of seconds.
class DateConverter final : public FakeDispatch {
  public:
    DateConverter();
};

// The class identifier under which the layer's installation registers the
// date converter.
extern const CLSID kDateConverterClsid;

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_JAVAOBJECTS_H_
