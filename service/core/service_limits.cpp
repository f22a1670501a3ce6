/*
 * Works out the limits the service runs with, each from an environment variable, else from the
 * properties file, else from the default that service_limits starts with. A text that is not a
 * whole number or lies outside its range counts as absent, so the next source is tried and nothing
 * is reported. The ranges stand in the calls of resolveServiceLimits.
 */
#include "service/core/service_limits.h"

#include <charconv>
#include <limits>

namespace {

// The text as a whole number in [low, high], or nothing.
template <typename Number>
bool parseWhole(const std::string& text, Number low, Number high, Number& value) {
  long long parsed = 0;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, parsed);
  // from_chars stops at the first character that is no digit, so "30s" leaves next short of end
  // and is refused; a number too large for long long sets error.
  if (error != std::errc() || next != end || text.empty()) return false;
  // The signed test comes first: with a low of 0 or more, negatives are gone before the cast to
  // unsigned.
  if (parsed < static_cast<long long>(low) ||
      static_cast<unsigned long long>(parsed) > static_cast<unsigned long long>(high))
    return false;
  value = static_cast<Number>(parsed);
  return true;
}

template <typename Number>
void readLimit(const juce::PropertiesFile& properties, const environment_lookup& environment, const char* variable,
               const char* key, Number low, Number high, Number& value) {
  // An unusable variable does not hide the property: "0" for the worker threads falls through to
  // the file.
  if (parseWhole(environment(variable), low, high, value)) return;
  // The result is ignored on purpose of the default: parseWhole leaves value untouched when it
  // refuses a text.
  parseWhole(properties.getValue(key).trim().toStdString(), low, high, value);
}

}  // namespace

service_limits resolveServiceLimits(const juce::PropertiesFile& properties, const environment_lookup& environment) {
  service_limits limits;
  // References into limits, so each readLimit call writes straight into the result.
  http_limits& http = limits.http;
  account_limits& accounts = limits.accounts;
  readLimit(properties, environment, "VES_HTTP_HEAD_TIMEOUT", httpHeadTimeoutKey, 1, 24 * 60 * 60,
            http.headTimeoutSeconds);
  readLimit(properties, environment, "VES_HTTP_IDLE_TIMEOUT", httpIdleTimeoutKey, 1, 24 * 60 * 60,
            http.idleTimeoutSeconds);
  readLimit(properties, environment, "VES_HTTP_WORKER_THREADS", httpWorkerThreadsKey, 1, 1024, http.workerThreads);
  // The one limit that may be 0.
  readLimit(properties, environment, "VES_HTTP_QUEUED_CONNECTIONS", httpQueuedConnectionsKey, 0, 65536,
            http.queuedConnections);
  readLimit(properties, environment, "VES_HTTP_CONNECTIONS_PER_ADDRESS", httpConnectionsPerAddressKey, 1, 65536,
            http.connectionsPerAddress);
  // The braces give both bounds the field's type, which the single Number parameter requires.
  readLimit(properties, environment, "VES_HTTP_MAX_REQUEST_BODY", httpMaxRequestBodyKey, std::size_t{1},
            std::size_t{1} << 40, http.maxRequestBodyBytes);
  readLimit(properties, environment, "VES_MAX_CREDENTIAL_BYTES", maxCredentialBytesKey, std::size_t{1},
            std::size_t{1} << 20, accounts.maxCredentialBytes);
  readLimit(properties, environment, "VES_TOKENS_PER_USER", tokensPerUserKey, std::size_t{1}, std::size_t{1} << 16,
            accounts.tokensPerUser);
  readLimit(properties, environment, "VES_TOKEN_IDLE_SECONDS", tokenIdleSecondsKey, std::int64_t{1},
            std::int64_t{10} * 365 * 24 * 60 * 60, accounts.tokenIdleSeconds);
  return limits;
}
