// The network layer's errors and their German messages. A socket error's
// message is "Socket-Fehler # " with the Winsock number and its text side by
// side, then CR LF; a number without a text here gives the number alone.
#include "IdException.h"

#include <string>

namespace {

// Turns failures of the network layer into thrown exceptions that carry their finished text. A
// Raise function constructs its exception, whose constructor hands the message to the base class.
// Three of the messages are fixed; for a socket error the text is put together here from the
// number and what WinsockErrorText finds for it. So 10061 becomes "Socket-Fehler # 10061Verbindung
// abgelehnt." and CR LF, with no space after the number. Nothing is shared between calls.
String SocketErrorMessage(int error) {
    const std::string number = std::to_string(error);
    return u"Socket-Fehler # " + String(number.begin(), number.end()) + WinsockErrorText(error) +
           u"\r\n";
}

}  // namespace

EIdConnClosedGracefully::EIdConnClosedGracefully()
    : EIdSilentException(u"Die Verbindung wurde erfolgreich geschlossen.") {}

// The base is constructed before lastError_, so the message is built from the parameter, not from
// the member.
EIdSocketError::EIdSocketError(int lastError)
    : EIdException(SocketErrorMessage(lastError)), lastError_(lastError) {}

EIdHostRequired::EIdHostRequired() : EIdException(u"Kein Host angegeben.") {}

EIdReadLnMaxLineLengthExceeded::EIdReadLnMaxLineLengthExceeded()
    : EIdException(u"Max. Zeilenlänge überschritten.") {}

// Expects Winsock numbers on every platform: a raw POSIX errno such as 111 matches no case and
// gets no text.
String WinsockErrorText(int error) {
    switch (error) {
    case 10004: return u"Blockierender Aufruf wurde unterbrochen.";
    case 10009: return u"Ungültiger Datei-Handle.";
    case 10013: return u"Zugriff verweigert.";
    case 10014: return u"Ungültige Adresse.";
    case 10022: return u"Ungültiges Argument.";
    case 10024: return u"Zu viele offene Sockets.";
    case 10035: return u"Ressource vorübergehend nicht verfügbar.";
    case 10036: return u"Ein Vorgang ist bereits in Bearbeitung.";
    case 10038: return u"Socket-Operation auf einem Nicht-Socket.";
    case 10040: return u"Nachricht zu lang.";
    case 10047: return u"Adressfamilie wird nicht unterstützt.";
    case 10048: return u"Adresse wird bereits verwendet.";
    case 10049: return u"Die angeforderte Adresse ist nicht verfügbar.";
    case 10050: return u"Das Netzwerk ist ausgefallen.";
    case 10051: return u"Das Netzwerk ist nicht erreichbar.";
    case 10052: return u"Die Verbindung wurde beim Zurücksetzen des Netzwerks getrennt.";
    case 10053: return u"Die Verbindung wurde durch die Software abgebrochen.";
    case 10054: return u"Die Verbindung wurde von Peer zurückgesetzt.";
    case 10055: return u"Kein Pufferspeicher verfügbar.";
    case 10056: return u"Der Socket ist bereits verbunden.";
    case 10057: return u"Der Socket ist nicht verbunden.";
    case 10058: return u"Senden nach dem Herunterfahren des Sockets nicht möglich.";
    case 10060: return u"Zeitüberschreitung der Verbindung.";
    case 10061: return u"Verbindung abgelehnt.";
    case 10064: return u"Der Host ist ausgefallen.";
    case 10065: return u"Keine Route zum Host.";
    case 10093: return u"Windows Sockets wurde nicht initialisiert.";
    case 11001: return u"Host nicht gefunden.";
    case 11002: return u"Host nicht gefunden, bitte später erneut versuchen.";
    case 11003: return u"Nicht behebbarer Fehler bei der Namensauflösung.";
    case 11004: return u"Zum Namen gibt es keine Adresse.";
    // An empty text adds nothing to the message, so 10037 gives "Socket-Fehler # 10037" and CR LF.
    default: return String();
    }
}

// These four never return normally, so nothing after a call to them runs. They throw by value, and
// a handler can pick out the failure by its type.
void RaiseConnClosedGracefully() { throw EIdConnClosedGracefully(); }
void RaiseSocketError(int lastError) { throw EIdSocketError(lastError); }
void RaiseHostRequired() { throw EIdHostRequired(); }
void RaiseMaxLineLengthExceeded() { throw EIdReadLnMaxLineLengthExceeded(); }
