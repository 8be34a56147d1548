#pragma once

#include <QLatin1StringView>
#include <QtGlobal>

// Names and numbers of the wire protocol (docs/protocol.md). A message is one
// CBOR map; requests carry "op" and "id", responses echo "id" and carry "ok".
namespace Wire
{

constexpr int kProtocolVersion = 1;
constexpr quint16 kDefaultPort = 1973;
// Bytes of one frame's CBOR payload; larger frames are refused by both sides.
constexpr qint64 kDefaultMaxMessageSize = 16 * 1024 * 1024;
// Rows a client asks for per batch unless it says otherwise, and the cap.
constexpr int kDefaultBatchRows = 10000;
constexpr int kMaxBatchRows = 100000;
// Unfinished result sets a connection keeps; a newer one drops the least recently used.
constexpr int kMaxResultSets = 16;

namespace Op
{
constexpr QLatin1StringView Hello("hello");
constexpr QLatin1StringView Ping("ping");
constexpr QLatin1StringView Class("class");
constexpr QLatin1StringView Invoke("invoke");
constexpr QLatin1StringView Open("open");
constexpr QLatin1StringView Call("call");
constexpr QLatin1StringView Save("save");
constexpr QLatin1StringView Query("query");
constexpr QLatin1StringView Fetch("fetch");
constexpr QLatin1StringView Close("close");
} // namespace Op

namespace Key
{
constexpr QLatin1StringView Op("op");
constexpr QLatin1StringView Id("id");
constexpr QLatin1StringView Ok("ok");
constexpr QLatin1StringView ErrorNumber("errno");
constexpr QLatin1StringView ErrorText("error");
constexpr QLatin1StringView Version("version");
constexpr QLatin1StringView Namespace("namespace");
constexpr QLatin1StringView Server("server");
constexpr QLatin1StringView ClassName("class");
constexpr QLatin1StringView Method("method");
constexpr QLatin1StringView Query("query");
constexpr QLatin1StringView Args("args");
constexpr QLatin1StringView Value("value");
constexpr QLatin1StringView ObjectId("oid");
constexpr QLatin1StringView Props("props");
constexpr QLatin1StringView Handle("handle");
constexpr QLatin1StringView Batch("batch");
constexpr QLatin1StringView Columns("columns");
constexpr QLatin1StringView Rows("rows");
constexpr QLatin1StringView More("more");
constexpr QLatin1StringView Left("left");
constexpr QLatin1StringView Partial("partial");
} // namespace Key

// Error numbers the server sends; the text says what exactly went wrong.
namespace Error
{
constexpr int Malformed = 1;        // not a valid frame or message
constexpr int Version = 2;          // protocol version not supported
constexpr int UnknownNamespace = 3; // hello names no existing namespace
constexpr int UnknownOp = 4;        // unknown "op"
constexpr int UnknownClass = 5;     // no such class
constexpr int UnknownMember = 6;    // no such method, query or property
constexpr int Arguments = 7;        // wrong number or type of arguments
constexpr int NotFound = 8;         // no stored object or document with that id or key
constexpr int UnknownHandle = 9;    // result set or list no longer known
constexpr int Storage = 10;         // the database failed
constexpr int Command = 11;         // "Xecute": the command failed, text "<SYNTAX>" etc.
constexpr int InvalidValue = 12;    // a value out of its range or form
constexpr int TooLarge = 13;        // frame above the maximum message size
constexpr int NoHello = 14;         // a request before the hello
constexpr int Busy = 15;            // too many clients
constexpr int NotSignedOn = 16;     // needs a connection signed on by a password check
constexpr int ResultMemory = 17;    // the result would take more memory than the server allows
constexpr int Changed = 18; // "setlkwnr": the document's truck is no longer the one expected
} // namespace Error

} // namespace Wire
