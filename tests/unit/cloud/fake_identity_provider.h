/*
 * Requests arrive on the server's own thread in answer(), which checks method, target and
 * operation header, then branches on the AuthFlow in the JSON body. Successful logins and
 * refreshes get their tokens from result(), which numbers them from 1 so that a test can tell a
 * renewed token from a kept one. Tests call in from another thread, so the accepted tokens and the
 * counter are shared under m_mutex, while the account stays as it was constructed.
 */
#pragma once
// A stand-in for the identity provider's InitiateAuth endpoint on 127.0.0.1: answers password
// logins for one user and refreshes for known refresh tokens, the way the provider does.
#include "local_http_server.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace quillark::testing {

// Being outside the class lets the constructor's default argument {} use these initialisers. In a
// nested struct they would be needed before the enclosing class is complete, which common
// compilers reject.
struct FakeAccount {
    std::string username = "ada";
    std::string password = "correct horse";
    std::string challenge; // when set, a password login answers with this challenge
    std::string refresh_token = "refresh-1";
    int expires_in = 3600;
};

class FakeIdentityProvider {
public:
    using Account = FakeAccount;

    // The handler can run as soon as m_server is constructed. Members are built in declaration
    // order, so the account, mutex, token map and counter already exist by then.
    explicit FakeIdentityProvider(Account account = {})
        : m_account(std::move(account))
        , m_server([this](const RecordedRequest& r) { return answer(r); })
    {
    }

    LocalHttpServer& server() { return m_server; }
    QString endpoint() const { return m_server.base_url(); }
    // Refresh tokens the provider accepts; the password login's token is accepted too.
    void accept_refresh(const std::string& token)
    {
        // answer() calls this as well. The mutex is not recursive, so no caller may hold it.
        std::lock_guard lock(m_mutex);
        m_accepted[token] = true;
    }
    // Counts logins and refreshes together; refusals and challenges issue nothing.
    int id_tokens_issued() const
    {
        std::lock_guard lock(m_mutex);
        return m_issued;
    }

private:
    static CannedResponse json(int status, const nlohmann::ordered_json& body)
    {
        CannedResponse r = with_status(
            status, QByteArray::fromStdString(body.dump()), status < 400 ? "OK" : "Bad Request");
        r.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/x-amz-json-1.1"));
        return r;
    }
    static CannedResponse refused(const std::string& message)
    {
        return json(400, { { "__type", "NotAuthorizedException" }, { "message", message } });
    }

    nlohmann::ordered_json result(bool with_refresh)
    {
        // One lock covers the increment and both uses of the number, so the access and ID tokens
        // of an answer always match. The members keep their insertion order, which the login test
        // compares.
        std::lock_guard lock(m_mutex);
        ++m_issued;
        nlohmann::ordered_json r;
        r["AccessToken"] = "access-" + std::to_string(m_issued);
        r["ExpiresIn"] = m_account.expires_in;
        r["TokenType"] = "Bearer";
        if (with_refresh)
            r["RefreshToken"] = m_account.refresh_token;
        r["IdToken"] = "id-" + std::to_string(m_issued);
        return r;
    }

    CannedResponse answer(const RecordedRequest& request)
    {
        if (request.method != "POST" || request.target != "/"
            || request.header("X-Amz-Target") != "AWSCognitoIdentityProviderService.InitiateAuth")
            return json(400, { { "__type", "UnknownOperationException" }, { "message", "" } });
        // The false turns parse exceptions off: bad JSON comes back as a discarded value and is
        // answered with a 400.
        const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
        if (body.is_discarded())
            return json(400, { { "__type", "SerializationException" }, { "message", "bad JSON" } });
        const std::string flow = body.value("AuthFlow", "");
        const auto params = body.value("AuthParameters", nlohmann::ordered_json::object());
        if (flow == "USER_PASSWORD_AUTH") {
            // A missing parameter reads as an empty string and so counts as wrong credentials.
            if (params.value("USERNAME", "") != m_account.username
                || params.value("PASSWORD", "") != m_account.password)
                return refused("Incorrect username or password.");
            // A challenge comes only after the right password, and no token is issued or accepted
            // for it.
            if (!m_account.challenge.empty())
                return json(200, { { "ChallengeName", m_account.challenge }, { "Session", "session-xyz" } });
            accept_refresh(m_account.refresh_token);
            return json(200,
                { { "AuthenticationResult", result(true) },
                    { "ChallengeParameters", nlohmann::ordered_json::object() } });
        }
        if (flow == "REFRESH_TOKEN_AUTH") {
            bool known;
            {
                // The lock ends with this block because result() takes the same mutex; holding it
                // further would deadlock.
                std::lock_guard lock(m_mutex);
                known = m_accepted.count(params.value("REFRESH_TOKEN", "")) > 0;
            }
            if (!known)
                return refused("Invalid Refresh Token");
            return json(200,
                { { "AuthenticationResult", result(false) },
                    { "ChallengeParameters", nlohmann::ordered_json::object() } });
        }
        return json(400, { { "__type", "InvalidParameterException" }, { "message", "Unknown flow" } });
    }

    Account m_account;
    mutable std::mutex m_mutex;
    // Only the presence of a key counts; the bool is never read.
    std::map<std::string, bool> m_accepted;
    int m_issued = 0;
    LocalHttpServer m_server; // last: stops before the state above goes away
};

} // namespace quillark::testing
