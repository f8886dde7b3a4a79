/*
 * Defines every registry value as a constexpr Setting row, giving its name, key, type,
 * description, collector default and, where it has them, a range, meanings, a unit and a separate
 * applet default with its reason. The enumerations fix the stored numbers, and the Meaning tables
 * pair each number or bit with a short name and a description, which the checks and listings use
 * to accept a typed name and to print a value. Shared ranges, flag meanings and default lists are
 * defined once and referenced by several rows. A byDefault of none marks a value whose absence has
 * a meaning of its own. A row becomes visible to lookups only once its address is added to the
 * table in setting_list.cpp.
 */
#pragma once

#include <cstdint>

#include "settings/setting.h"

// Every registry value the suite stores or reads, one row each: the
// collector, the applet, the viewer and the settings tools all take a
// value's name, type, default, range and meanings from here and spell none
// of them again. Where the applet's default differs from the collector's,
// the row says so and why.

namespace settings {

// ---- Enumerations ------------------------------------------------------

// PopSecurity of an account: how its POP3 connection is secured.
enum PopSecurity : std::uint32_t { kPopPlain = 0, kPopStls = 1, kPopImplicitTls = 2 };
// Each entry is the stored number, the short name a person may type instead of it, and the
// description listings show; entries appear here in display order.
inline constexpr Meaning kPopSecurityMeanings[] = {
    {kPopPlain, "none", "not secured"},
    {kPopStls, "stls", "STLS after the greeting, required"},
    {kPopImplicitTls, "tls", "TLS from the start (port 995)"},
};

// SmtpSecurity: how the SMTP connection is secured.
enum SmtpSecurity : std::uint32_t {
    kSmtpPlain = 0,
    kSmtpStartTlsWhenOffered = 1,
    // This differs from kSmtpStartTlsWhenOffered only in what happens when the server offers no
    // STARTTLS: the message is not delivered instead of being sent unsecured.
    kSmtpStartTlsRequired = 2,
    kSmtpImplicitTls = 3
};
// The short names are distinct from one another, so a typed name such as "starttls-required" maps
// back to exactly one number, here 2.
inline constexpr Meaning kSmtpSecurityMeanings[] = {
    {kSmtpPlain, "none", "not secured"},
    {kSmtpStartTlsWhenOffered, "starttls", "STARTTLS when the server offers it"},
    {kSmtpStartTlsRequired, "starttls-required", "STARTTLS, or no delivery"},
    {kSmtpImplicitTls, "tls", "TLS from the start (port 465)"},
};

// LoginMethod of an account. Any other number sends no log-in commands at
// all: the survey starts right after the greeting. OAuth 2.0 is 16, not 3:
// every number above 2 has always meant "no log-in", and the small ones
// are those a site is likely to have stored for that.
enum LoginMethod : std::uint32_t {
    kLoginUserPass = 0,
    kLoginApop = 1,
    kLoginAuthMsn = 2,
    kLoginOAuth2 = 16
};
// The numbers 3 to 15, and any number above 16, have no entry here, so MeaningOf gives null for
// them; by the enum's rule they log in with nothing.
inline constexpr Meaning kLoginMethodMeanings[] = {
    {kLoginUserPass, "user", "USER and PASS"},
    {kLoginApop, "apop", "APOP with the greeting's time stamp"},
    {kLoginAuthMsn, "msn", "AUTH MSN through the security provider"},
    {kLoginOAuth2, "oauth2", "OAUTHBEARER or XOAUTH2 with the token TokenCommand prints"},
};

// SmtpLoginMethod: how the collector logs in to the SMTP server when
// SmtpAuth is on.
enum SmtpLoginMethod : std::uint32_t { kSmtpLoginPassword = 0, kSmtpLoginOAuth2 = 1 };
// The OAuth 2.0 method still takes its user name from SmtpAuthUser; only the secret comes from the
// command's output instead of SmtpAuthPass.
inline constexpr Meaning kSmtpLoginMethodMeanings[] = {
    {kSmtpLoginPassword, "password", "SmtpAuthUser and SmtpAuthPass, by the server's mechanisms"},
    {kSmtpLoginOAuth2, "oauth2",
     "OAUTHBEARER or XOAUTH2 as SmtpAuthUser with the token SmtpTokenCommand prints"},
};

// The bits of a Logging mask that select kinds of day log entries; other
// bits mean nothing to the collector and are kept as they are stored.
inline constexpr Meaning kLoggingBits[] = {
    {0x0001, "error", "errors"},
    {0x0002, "warning", "warnings"},
    {0x0004, "information", "the course of each run"},
    {0x0040, "pop", "every POP3 command and reply"},
    {0x0100, "smtp", "every SMTP command and reply"},
    {0x0400, "debug", "debugging entries"},
    {0x1000, "report", "system reports (written whatever the mask once it is loaded)"},
};

// Every flag row shares this table, so "on" and "off" may be typed for any flag and stand for 1
// and 0.
inline constexpr Meaning kFlagMeanings[] = {{0, "off", "off"}, {1, "on", "on"}};

// The header fields searched for recipients, in priority order; the legacy
// single Field follows them.
inline constexpr const char* kUsualRoutingFields[] = {
    "Apparently-To:", "X-Apparently-To:", "Originally-To:",    "X-Originally-To:",
    "Envelope-To:",   "X-Envelope-To:",   "Received: * for *", "To/Cc:",
};
// A single pattern that matches every address; the Filter row offers it as the applet's default.
inline constexpr const char* kEveryAddressFilter[] = {"*"};

// Seconds: 0 would wait for ever, and a session stuck for more than an hour
// on one read holds up the whole run.
inline constexpr Range kTimeoutRange{1, 3600};
// Port 0 is excluded. SmtpPort and both ConnectPort rows share this range.
inline constexpr Range kPortRange{1, 65535};

// ---- Parameters: the global settings ----------------------------------

inline constexpr Setting kPopTxTimeout{.name = "PopTxTimeout",
                                       .key = KeyKind::kParameters,
                                       .type = ValueType::kDword,
                                       .about = "send time-out of the POP3 and tickle connections",
                                       .byDefault = {.number = 60},
                                       .range = kTimeoutRange,
                                       .unit = "seconds"};
// Each receive time-out defaults to twice its send time-out: 120 against 60 seconds here, and 30
// against 15 for SMTP.
inline constexpr Setting kPopRxTimeout{
    .name = "PopRxTimeout",
    .key = KeyKind::kParameters,
    .type = ValueType::kDword,
    .about = "receive time-out of the POP3 and tickle connections",
    .byDefault = {.number = 120},
    .range = kTimeoutRange,
    .unit = "seconds"};
// Much shorter than the POP3 time-outs, but bounded by the same range of 1 to 3600 seconds.
inline constexpr Setting kSmtpTxTimeout{.name = "SmtpTxTimeout",
                                        .key = KeyKind::kParameters,
                                        .type = ValueType::kDword,
                                        .about = "send time-out of the SMTP connection",
                                        .byDefault = {.number = 15},
                                        .range = kTimeoutRange,
                                        .unit = "seconds"};
inline constexpr Setting kSmtpRxTimeout{.name = "SmtpRxTimeout",
                                        .key = KeyKind::kParameters,
                                        .type = ValueType::kDword,
                                        .about = "receive time-out of the SMTP connection",
                                        .byDefault = {.number = 30},
                                        .range = kTimeoutRange,
                                        .unit = "seconds"};
// The text may carry its own port after a colon; SmtpPort is a separate value.
inline constexpr Setting kSmtpServer{
    .name = "SmtpServer",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about = "the SMTP server that receives the collected mail: host, or host:port",
    .byDefault = {.text = "localhost"}};
// No unit is given, so a listing shows the bare number.
inline constexpr Setting kSmtpPort{.name = "SmtpPort",
                                   .key = KeyKind::kParameters,
                                   .type = ValueType::kDword,
                                   .about = "TCP port of the SMTP server",
                                   .byDefault = {.number = 25},
                                   .range = kPortRange};
// This flag is on by default, so a fresh installation takes the SMTP address from the dial-up
// connection.
inline constexpr Setting kSmtpUseDunAddress{
    .name = "SmtpUseDunAddress",
    .key = KeyKind::kParameters,
    .type = ValueType::kFlag,
    .about = "take the SMTP server's address from the current dial-up connection",
    .byDefault = {.number = 1},
    .meanings = kFlagMeanings};
// Two defaults apply: byDefault is what the collector assumes when the value is absent, and applet
// is what the applet proposes, with appletWhy as the reason shown to the user.
inline constexpr Setting kDefaultSender{
    .name = "DefaultSender",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about = "envelope sender for a message that yields none, and when the server refuses it",
    .byDefault = {.text = ""},
    .applet = Default{.text = "gannet"},
    .appletWhy =
        "the collector falls back to an empty sender when the value is absent; the "
        "applet proposes a name, which many servers accept where they refuse <>"};
// The default names the postmaster mailbox, so unaddressed mail still has a recipient when nothing
// is configured.
inline constexpr Setting kDefaultMailbox{
    .name = "DefaultMailbox",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about = "recipient of a message whose header names none; read afresh for every message",
    .byDefault = {.text = "postmaster"}};
// Off by default. SmtpAuthUser, SmtpAuthPass, SmtpLoginMethod and SmtpTokenCommand come into play
// only once this is on.
inline constexpr Setting kSmtpAuth{.name = "SmtpAuth",
                                   .key = KeyKind::kParameters,
                                   .type = ValueType::kFlag,
                                   .about = "log in to the SMTP server",
                                   .byDefault = {.number = 0},
                                   .meanings = kFlagMeanings};
// Stored scrambled rather than as plain text, like SmtpAuthPass and the account's user name and
// password.
inline constexpr Setting kSmtpAuthUser{.name = "SmtpAuthUser",
                                       .key = KeyKind::kParameters,
                                       .type = ValueType::kScrambledText,
                                       .about = "user name for the SMTP log-in"};
// The password for the SMTP log-in, also stored scrambled.
inline constexpr Setting kSmtpAuthPass{.name = "SmtpAuthPass",
                                       .key = KeyKind::kParameters,
                                       .type = ValueType::kScrambledText,
                                       .about = "password for the SMTP log-in"};
// Typing "password" or "oauth2" stores 0 or 1.
inline constexpr Setting kSmtpLoginMethod{.name = "SmtpLoginMethod",
                                          .key = KeyKind::kParameters,
                                          .type = ValueType::kDword,
                                          .about = "how the collector logs in to the SMTP server",
                                          .byDefault = {.number = kSmtpLoginPassword},
                                          .meanings = kSmtpLoginMethodMeanings};
// Because no shell runs the command, pipes, redirections and shell quoting in the text are not
// interpreted. Only the first line of its output is taken as the token.
inline constexpr Setting kSmtpTokenCommand{
    .name = "SmtpTokenCommand",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about =
        "command line, run without a shell, whose first line of output is the SMTP "
        "log-in's OAuth 2.0 access token"};
// Off by default, so the SMTP server is greeted with EHLO unless this is set.
inline constexpr Setting kSmtpDisableEhlo{.name = "SmtpDisableEhlo",
                                          .key = KeyKind::kParameters,
                                          .type = ValueType::kFlag,
                                          .about = "greet the SMTP server with HELO only",
                                          .byDefault = {.number = 0},
                                          .meanings = kFlagMeanings};
// On by default, so a message whose Message-Id was relayed before is skipped.
inline constexpr Setting kUniqueIdFilter{
    .name = "UniqueIdFilter",
    .key = KeyKind::kParameters,
    .type = ValueType::kFlag,
    .about = "skip a message whose Message-Id was relayed before",
    .byDefault = {.number = 1},
    .meanings = kFlagMeanings};
// A flag with no effect on the mail that is sent.
inline constexpr Setting kRemoveEnvelopeFields{
    .name = "RemoveEnvelopeFields",
    .key = KeyKind::kParameters,
    .type = ValueType::kFlag,
    .about = "consulted by the header scan; changes nothing that is sent",
    .byDefault = {.number = 0},
    .meanings = kFlagMeanings};
// Default 0: a plain connection with no TLS.
inline constexpr Setting kSmtpSecurity{.name = "SmtpSecurity",
                                       .key = KeyKind::kParameters,
                                       .type = ValueType::kDword,
                                       .about = "how the SMTP connection is secured",
                                       .byDefault = {.number = kSmtpPlain},
                                       .meanings = kSmtpSecurityMeanings};
// A single flag governs certificate checks for both POP3 and SMTP. It is on by default.
inline constexpr Setting kTlsVerify{
    .name = "TlsVerify",
    .key = KeyKind::kParameters,
    .type = ValueType::kFlag,
    .about = "check the certificates of secured connections (pop and smtp alike)",
    .byDefault = {.number = 1},
    .meanings = kFlagMeanings};
// No default is given, and an empty text means no further certificates.
inline constexpr Setting kTlsCaFile{
    .name = "TlsCaFile",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about = "a file of further trusted certificates, in PEM form; empty for none"};
// The collector starts at most 100 workers, and reads 0 as 1.
inline constexpr Setting kPoolThreads{.name = "PoolThreads",
                                      .key = KeyKind::kParameters,
                                      .type = ValueType::kDword,
                                      .about = "accounts collected at the same time",
                                      .byDefault = {.number = 2},
                                      .range = Range{1, 100},
                                      .unit = "threads"};
// 0x37 is the bits 0x01, 0x02, 0x04, 0x10 and 0x20: errors, warnings and information, plus two
// bits that kLoggingBits does not name. The pop, smtp, debug and report bits start off.
inline constexpr Setting kLogging{.name = "Logging",
                                  .key = KeyKind::kParameters,
                                  .type = ValueType::kBitMask,
                                  .about = "which kinds of entries the day log receives",
                                  .byDefault = {.number = 0x37},
                                  .meanings = kLoggingBits};
// The default is none because absence is itself a choice, the log directory beside the collector,
// and a listing shows it as "(none)".
inline constexpr Setting kLogPath{
    .name = "LogPath",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about = "directory of the day log files; absent, the log directory beside the collector",
    .byDefault = {.none = true}};
// No default, because the collector writes this value itself.
inline constexpr Setting kVersion{
    .name = "Version",
    .key = KeyKind::kParameters,
    .type = ValueType::kText,
    .about = "the collector's version, rewritten by the collector when it differs",
    .byDefault = {.none = true}};

// ---- The suite's own key ------------------------------------------------

inline constexpr Setting kInstallPath{
    .name = "InstallPath",
    .key = KeyKind::kSuite,
    .type = ValueType::kText,
    .about = "the collector's directory, rewritten by the collector at every start",
    .byDefault = {.none = true}};

// ---- An account: Collection<n> -------------------------------------------

inline constexpr Setting kEnabled{.name = "Enabled",
                                  .key = KeyKind::kAccount,
                                  .type = ValueType::kFlag,
                                  .about = "0: the account is not collected",
                                  .byDefault = {.number = 1},
                                  .meanings = kFlagMeanings};
// The registry name is "Account" and not the constant's name, so FindSetting finds this row by
// "Account".
inline constexpr Setting kAccountName{.name = "Account",
                                      .key = KeyKind::kAccount,
                                      .type = ValueType::kScrambledText,
                                      .about = "POP3 user name"};
// Stored scrambled, like the user name.
inline constexpr Setting kPassword{.name = "Password",
                                   .key = KeyKind::kAccount,
                                   .type = ValueType::kScrambledText,
                                   .about = "POP3 password"};
// Port 110 is used when the text gives only a host.
inline constexpr Setting kServer{.name = "Server",
                                 .key = KeyKind::kAccount,
                                 .type = ValueType::kText,
                                 .about = "the POP3 server: host, or host:port (110 without)"};
// Default 0: USER and PASS.
inline constexpr Setting kLoginMethod{.name = "LoginMethod",
                                      .key = KeyKind::kAccount,
                                      .type = ValueType::kDword,
                                      .about = "how the collector logs in to the POP3 server",
                                      .byDefault = {.number = kLoginUserPass},
                                      .meanings = kLoginMethodMeanings};
// Read for the oauth2 log-in (LoginMethod 16), whose token is the first line of the command's
// output.
inline constexpr Setting kTokenCommand{
    .name = "TokenCommand",
    .key = KeyKind::kAccount,
    .type = ValueType::kText,
    .about =
        "command line, run without a shell, whose first line of output is the POP3 "
        "log-in's OAuth 2.0 access token"};
// Meaning values are unsigned, so -1 is stored here as its 32-bit pattern 0xFFFFFFFF, the same
// bits a signed -1 has in the registry.
inline constexpr Meaning kLeaveDaysMeanings[] = {
    {static_cast<std::uint32_t>(-1), "forever", "leave messages on the server for ever"},
    {0, "never", "delete each message once it is delivered"},
};
// Signed, so -1 reads as -1 and not as 4294967295. The range -1 to 30 covers both meanings and the
// days 1 to 30: 7 keeps a message a week, 0 deletes it once delivered, and 31 falls outside the
// range.
inline constexpr Setting kLeaveDays{
    .name = "LeaveDays",
    .key = KeyKind::kAccount,
    .type = ValueType::kSignedDword,
    .about = "days a collected message stays on the server (1 to 30), or one of the meanings",
    .byDefault = {.number = 0},
    .range = Range{-1, 30},
    .meanings = kLeaveDaysMeanings,
    .unit = "days"};
// No range is given, so AllowedRange falls back to the range of a plain number type.
inline constexpr Setting kMaxMessages{
    .name = "MaxMessages",
    .key = KeyKind::kAccount,
    .type = ValueType::kDword,
    .about = "at most this many messages handled in one run; 0 for no limit",
    .byDefault = {.number = 0},
    .unit = "messages"};
// There is no byDefault here, so the collector assumes an empty list when the value is absent. The
// applet starts with the single "*" pattern instead.
inline constexpr Setting kFilter{
    .name = "Filter",
    .key = KeyKind::kAccount,
    .type = ValueType::kTextList,
    .about = "address patterns tried in order; \"!\" excludes; no match rejects",
    .applet = Default{.list = kEveryAddressFilter},
    .appletWhy =
        "an empty list rejects every address; the applet starts a new account, and "
        "shows one whose list is empty, with the pattern that lets every address "
        "through"};
// As with Filter, the collector's default is an empty list, while the applet's default is the
// usual field list in priority order.
inline constexpr Setting kRouting{
    .name = "Routing",
    .key = KeyKind::kAccount,
    .type = ValueType::kTextList,
    .about = "header fields searched for recipients, by priority; \"!\" switches one off",
    .applet = Default{.list = kUsualRoutingFields},
    .appletWhy =
        "an account without the value routes by no field; a new account in the "
        "applet starts with the usual fields"};
// The default is none because only the presence of this value changes routing.
inline constexpr Setting kField{
    .name = "Field",
    .key = KeyKind::kAccount,
    .type = ValueType::kText,
    .about =
        "the single routing field of older configurations: present, it replaces Routing "
        "by the usual fields and itself; the applet converts it and removes it",
    .byDefault = {.none = true}};
// No default is given here.
inline constexpr Setting kRemoveString{.name = "RemoveString",
                                       .key = KeyKind::kAccount,
                                       .type = ValueType::kText,
                                       .about = "text cut out of every accepted recipient address"};
// Either form is accepted: a whole address replaces the recipient, and a domain is given with or
// without "@".
inline constexpr Setting kMapping{
    .name = "Mapping",
    .key = KeyKind::kAccount,
    .type = ValueType::kText,
    .about = "recipient mapping: a whole address, or a domain with or without \"@\""};
// Default 0: no TLS. The "tls" meaning is described with port 995.
inline constexpr Setting kPopSecurity{.name = "PopSecurity",
                                      .key = KeyKind::kAccount,
                                      .type = ValueType::kDword,
                                      .about = "how the POP3 connection is secured",
                                      .byDefault = {.number = kPopPlain},
                                      .meanings = kPopSecurityMeanings};
// Off by default. ConnectServer, ConnectPort and ConnectMessage matter only when this is on.
inline constexpr Setting kConnectEnabled{.name = "ConnectEnabled",
                                         .key = KeyKind::kAccount,
                                         .type = ValueType::kFlag,
                                         .about = "make the tickle connection before collecting",
                                         .byDefault = {.number = 0},
                                         .meanings = kFlagMeanings};
// The tickle's host; its port is ConnectPort.
inline constexpr Setting kConnectServer{.name = "ConnectServer",
                                        .key = KeyKind::kAccount,
                                        .type = ValueType::kText,
                                        .about = "host of the tickle connection"};
// Absence here means "skip with a warning", so the default is none, yet a stored port must still
// lie between 1 and 65535.
inline constexpr Setting kConnectPort{
    .name = "ConnectPort",
    .key = KeyKind::kAccount,
    .type = ValueType::kDword,
    .about = "port of the tickle connection; absent, the tickle is skipped with a warning",
    .byDefault = {.none = true},
    .range = kPortRange};
// No default is given here.
inline constexpr Setting kConnectMessage{
    .name = "ConnectMessage",
    .key = KeyKind::kAccount,
    .type = ValueType::kText,
    .about = "text sent on the tickle connection, exactly as stored"};

// ---- The viewer's own key, per user -------------------------------------

inline constexpr Setting kViewerFilters{.name = "Filters",
                                        .key = KeyKind::kViewer,
                                        .type = ValueType::kTextList,
                                        .about = "the filter box's history"};
// A list, so no history entry may be empty.
inline constexpr Setting kViewerFind{.name = "Find",
                                     .key = KeyKind::kViewer,
                                     .type = ValueType::kTextList,
                                     .about = "the find box's history"};
// The viewer reads this flag but, as "read only" says, does not store it; it is off by default.
inline constexpr Setting kViewerLocalDirectory{.name = "LocalDirectory",
                                               .key = KeyKind::kViewer,
                                               .type = ValueType::kFlag,
                                               .about = "read only: offer the local directory",
                                               .byDefault = {.number = 0},
                                               .meanings = kFlagMeanings};
// Also read only, but on by default.
inline constexpr Setting kViewerRemote{.name = "Remote",
                                       .key = KeyKind::kViewer,
                                       .type = ValueType::kFlag,
                                       .about = "read only: offer the remote mode",
                                       .byDefault = {.number = 1},
                                       .meanings = kFlagMeanings};
// The four window values are signed, so a window left of or above the primary screen keeps its
// negative coordinates. They have no range.
inline constexpr Setting kViewerWindowX{.name = "WindowX",
                                        .key = KeyKind::kViewer,
                                        .type = ValueType::kSignedDword,
                                        .about = "the window's left edge",
                                        .byDefault = {.number = 50},
                                        .unit = "pixels"};
inline constexpr Setting kViewerWindowY{.name = "WindowY",
                                        .key = KeyKind::kViewer,
                                        .type = ValueType::kSignedDword,
                                        .about = "the window's top edge",
                                        .byDefault = {.number = 50},
                                        .unit = "pixels"};
inline constexpr Setting kViewerWindowW{.name = "WindowW",
                                        .key = KeyKind::kViewer,
                                        .type = ValueType::kSignedDword,
                                        .about = "the window's width",
                                        .byDefault = {.number = 500},
                                        .unit = "pixels"};
inline constexpr Setting kViewerWindowH{.name = "WindowH",
                                        .key = KeyKind::kViewer,
                                        .type = ValueType::kSignedDword,
                                        .about = "the window's height",
                                        .byDefault = {.number = 400},
                                        .unit = "pixels"};
// The registry name is "IsZoomed", not the constant's name.
inline constexpr Setting kViewerZoomed{.name = "IsZoomed",
                                       .key = KeyKind::kViewer,
                                       .type = ValueType::kFlag,
                                       .about = "the window was maximized",
                                       .byDefault = {.number = 0},
                                       .meanings = kFlagMeanings};
inline constexpr Setting kViewerToolbar{.name = "Toolbar",
                                        .key = KeyKind::kViewer,
                                        .type = ValueType::kFlag,
                                        .about = "the tool bar is shown",
                                        .byDefault = {.number = 1},
                                        .meanings = kFlagMeanings};
inline constexpr Setting kViewerMenu{.name = "Menu",
                                     .key = KeyKind::kViewer,
                                     .type = ValueType::kFlag,
                                     .about = "the menu bar is shown",
                                     .byDefault = {.number = 1},
                                     .meanings = kFlagMeanings};
inline constexpr Setting kViewerOnTop{.name = "OnTop",
                                      .key = KeyKind::kViewer,
                                      .type = ValueType::kFlag,
                                      .about = "the window stays above the others",
                                      .byDefault = {.number = 0},
                                      .meanings = kFlagMeanings};
// The viewer's list of remote hosts already connected to.
inline constexpr Setting kViewerConnections{.name = "Connections",
                                            .key = KeyKind::kViewer,
                                            .type = ValueType::kTextList,
                                            .about = "the remote hosts connected to before"};
// This mask has no meanings, so its bits have no names, and listings print it in hexadecimal. The
// stored default is 0, while the dialog shows 255 when the value is absent.
inline constexpr Setting kViewerRemoteFlags{
    .name = "RemoteFlags",
    .key = KeyKind::kViewer,
    .type = ValueType::kBitMask,
    .about = "the log types fetched from a remote host; absent, the dialog shows all (255)",
    .byDefault = {.number = 0}};
// Shares the name "ConnectPort" with the account row; only the key tells the two apart in
// FindSetting.
inline constexpr Setting kViewerConnectPort{.name = "ConnectPort",
                                            .key = KeyKind::kViewer,
                                            .type = ValueType::kDword,
                                            .about = "the remote log server's port",
                                            .byDefault = {.number = 20000},
                                            .range = kPortRange};
// Each member holds three fields separated by two tabs. For example "#ff0000", "line" and "error"
// joined by tabs colour red every whole line containing "error", in any case. An empty member is
// not allowed in a list.
inline constexpr Setting kViewerHighlightRules{
    .name = "HighlightRules",
    .key = KeyKind::kViewer,
    .type = ValueType::kTextList,
    .about =
        "the viewer's highlight rules, drawn in order, each \"#rrggbb<TAB>line|match<TAB>"
        "expression\": a background colour, the whole line or only the text matched, a "
        "Perl-compatible regular expression (case ignored unless it says (?-i))"};

// ---- The sibling products' keys, read by the viewer ---------------------

inline constexpr Setting kHarborInstallPath{.name = "InstallPath",
                                            .key = KeyKind::kHarbor,
                                            .type = ValueType::kText,
                                            .about = "the sibling's directory; its logs below",
                                            .byDefault = {.none = true}};
// Off by default, so this key does not offer the viewer's remote mode unless it is set.
inline constexpr Setting kHarborRemoteViewer{.name = "RemoteViewer",
                                             .key = KeyKind::kHarbor,
                                             .type = ValueType::kFlag,
                                             .about = "offer the viewer's remote mode",
                                             .byDefault = {.number = 0},
                                             .meanings = kFlagMeanings};
// Uses the same bits and the same 0x37 default as the collector's Logging, but lives under its own
// key.
inline constexpr Setting kHarborLogging{
    .name = "Logging",
    .key = KeyKind::kHarborParameters,
    .type = ValueType::kBitMask,
    .about = "the sibling's log mask, used for the viewer's log",
    .byDefault = {.number = 0x37},
    .meanings = kLoggingBits};
// On by default, so the viewer looks in each user's data folder.
inline constexpr Setting kThresherProMultiUser{
    .name = "MultiUser",
    .key = KeyKind::kThresherPro,
    .type = ValueType::kFlag,
    .about = "its logs lie in each user's data folder rather than below InstallPath",
    .byDefault = {.number = 1},
    .meanings = kFlagMeanings};
// The third InstallPath, told apart from the others by its key alone.
inline constexpr Setting kThresherProInstallPath{.name = "InstallPath",
                                                 .key = KeyKind::kThresherPro,
                                                 .type = ValueType::kText,
                                                 .about = "its directory; its logs below",
                                                 .byDefault = {.none = true}};

}  // namespace settings
