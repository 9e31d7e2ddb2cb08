#include "server/store/postgresql/PgDatabase.h"

#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "server/store/DbError.h"
#include "server/store/postgresql/PgServiceConnection.h"
#include "server/store/Schema.h"
#include "text/Error.h"
#include "text/SqlLiteral.h"

namespace tarvelo::server {

namespace {

// What the client's statements and the checks call beyond PostgreSQL's own functions:
//   PosStr(s, t)            1-based character position of t in s, 0 when absent
//   tarvelo_cp936_length(s) bytes of s in code page 936, counted through GB18030, which holds
//                           every character: the same two bytes for each character of code
//                           page 936, four for one it lacks (which the client's narrow wire
//                           never delivers; the service's own count takes it as one "?")
//   tarvelo_utf16_length(s) UTF-16 code units of s
//   tarvelo_is_date(s)      whether s is a real date written "yyyy-mm-dd"
// All are SQL functions the planner can inline; none raises an error for a value it is given.
constexpr const char* kFunctions = R"SQL(
CREATE FUNCTION posstr(text, text) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT strpos($1, $2) $$;
CREATE FUNCTION tarvelo_cp936_length(text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
  PARALLEL SAFE AS $$ SELECT octet_length(convert_to($1, 'GB18030')) $$;
CREATE FUNCTION tarvelo_utf16_length(text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT
  PARALLEL SAFE AS $$ SELECT char_length($1) +
    char_length(regexp_replace($1, '[^\U00010000-\U0010FFFF]', '', 'g')) $$;
CREATE FUNCTION tarvelo_is_date(text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT
  PARALLEL SAFE AS $$ SELECT CASE WHEN $1 ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
    substr($1, 6, 2)::int BETWEEN 1 AND 12 AND substr($1, 9, 2)::int BETWEEN 1 AND
    CASE WHEN substr($1, 6, 2)::int = 2 THEN
           CASE WHEN (substr($1, 1, 4)::int % 4 = 0 AND substr($1, 1, 4)::int % 100 <> 0)
                  OR substr($1, 1, 4)::int % 400 = 0 THEN 29 ELSE 28 END
         WHEN substr($1, 6, 2)::int IN (4, 6, 9, 11) THEN 30 ELSE 31 END
  ELSE false END $$;
)SQL";

// The table as PostgreSQL holds it: text in VARCHAR without a declared length (a length in
// characters would fail before the check in bytes could say which column), 32-bit integers in
// BIGINT so that a wider number meets the check instead of an overflow, dates as "yyyy-mm-dd"
// text as on SQLite, so that the client's statements treat them alike.
std::string createStatement(const TableDef& t) {
    std::string sql = "CREATE TABLE " + t.name + " (";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const auto& c = t.columns[i];
        const std::string& n = c.name;
        sql += (i ? ", " : "") + n + (c.kind == ColumnKind::Integer ? " BIGINT" : " VARCHAR");
        for (const auto& k : t.key)
            if (k == n) sql += " NOT NULL";
        sql += " CONSTRAINT \"" + c.checkName() + "\" CHECK (";
        switch (c.kind) {
            // No character takes more code page 936 bytes or UTF-16 units than UTF-8 bytes: a
            // value whose UTF-8 fits is not measured at all (most values of a write).
            case ColumnKind::Narrow:
                sql += "octet_length(" + n + ") <= " + std::to_string(c.length) +
                       " OR tarvelo_cp936_length(" + n + ") <= " + std::to_string(c.length) + ")";
                break;
            case ColumnKind::Wide:
                sql += "octet_length(" + n + ") <= " + std::to_string(c.length) +
                       " OR tarvelo_utf16_length(" + n + ") <= " + std::to_string(c.length) + ")";
                break;
            case ColumnKind::Integer:
                sql += n + " BETWEEN -2147483648 AND 2147483647)";
                break;
            case ColumnKind::Date:
                sql += "tarvelo_is_date(" + n + "))";
                break;
        }
    }
    if (!t.key.empty()) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < t.key.size(); ++i)
            sql += (i ? "," : "") + t.key[i];
        sql += ")";
    }
    return sql + ")";
}

std::string serviceTables() {
    std::string list;
    for (const auto& t : Schema::instance().tables())
        if (Schema::instance().isServiceTable(t.name)) list += (list.empty() ? "" : ", ") + t.name;
    return list;
}

// PostgreSQL's own functions a request has no use for and must not reach, every overload of
// each (PUBLIC may execute them all by default): a lock held past its statement, or thousands
// taken at once, fills the server's shared lock table; a backend of the same role (another
// caller's write) may be signalled. Releasing a lock stays open to all: the service releases
// what a session holds when its lease ends.
constexpr const char* kRefusedFunctions =
    "'pg_advisory_lock', 'pg_advisory_lock_shared', 'pg_advisory_xact_lock', "
    "'pg_advisory_xact_lock_shared', 'pg_try_advisory_lock', 'pg_try_advisory_lock_shared', "
    "'pg_try_advisory_xact_lock', 'pg_try_advisory_xact_lock_shared', 'pg_terminate_backend', "
    "'pg_cancel_backend'";

std::string refusedFunctionsWhere() {
    return std::string("p.pronamespace = 'pg_catalog'::regnamespace AND p.proname IN (") +
           kRefusedFunctions + ")";
}

// One answer of a check: the first column of the first row.
std::string scalar(PgServiceConnection& c, const std::string& sql) {
    auto q = c.prepare(sql);
    return q->step() ? q->text(0) : std::string();
}

}  // namespace

std::string PgDatabase::shownUri(std::string_view uri) {
    std::string out(uri);
    // postgresql://user:password@host/...
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto at = out.find('@', start);
        const auto slash = out.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const auto colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) out.replace(colon, at - colon, ":***");
        }
    }
    // ...?password=...
    for (std::size_t p = out.find("password="); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        const auto end = out.find('&', p);
        out.replace(p + 9, (end == std::string::npos ? out.size() : end) - p - 9, "***");
    }
    return out;
}

std::vector<std::string> PgDatabase::initialise(const std::string& uri, const std::string& secret) {
    PgServiceConnection c(uri, Side::Internal);
    const std::string shown = shownUri(uri);
    const std::string database = scalar(c, "SELECT current_database()");
    const std::string tables = serviceTables();
    try {
        c.begin();
        // Two inits of one database at once: the second waits for the first and then finds
        // its tables. (An advisory lock holds within its database only.) Waiting for another
        // init, here or on the roles below, lasts as long as that init: longer than a
        // statement of the service may wait.
        c.exec("SET LOCAL lock_timeout = '2min'; SET LOCAL statement_timeout = '5min'");
        c.exec("SELECT pg_advisory_xact_lock(hashtext('tarvelo-server init'))");
        if (!scalar(c, "SELECT to_regclass('kvr_xxj')::text").empty() ||
            !scalar(c, "SELECT to_regclass('tarvelo_secret')::text").empty()) {
            c.rollback();
            throw Error("数据库“" + shown + "”已经初始化过了。");
        }
        c.exec("CREATE EXTENSION IF NOT EXISTS pgcrypto");
        c.exec(kFunctions);
        for (const auto& t : Schema::instance().tables()) {
            c.exec(createStatement(t));
            for (const auto& sql : t.indexStatements())
                c.exec(sql);
        }
        c.exec("INSERT INTO " + std::string(Schema::kSecretTable) + " (SECRET) VALUES (" +
               sqlLiteral(secret) + ")");
        // The password transformation runs with the owner's rights, so that the sides can ask
        // for it without ever reading the secret.
        c.exec(
            "CREATE FUNCTION tarvelo_password(source text) RETURNS text LANGUAGE sql STABLE "
            "SECURITY DEFINER SET search_path = public, pg_temp AS $$ SELECT "
            "encode(hmac(convert_to(source, 'UTF8'), convert_to(SECRET, 'UTF8'), 'sha256'), "
            "'base64') FROM " +
            std::string(Schema::kSecretTable) + " $$");
        c.exec("REVOKE ALL ON FUNCTION tarvelo_password(text) FROM PUBLIC");
        c.exec("REVOKE ALL ON " + std::string(Schema::kSecretTable) + " FROM PUBLIC");
        // Roles belong to the whole server: several databases of one server share them, each
        // granting them its own tables and setting their limits in itself. The init of another
        // database may be making them at this moment, where no lock of ours reaches: a role
        // that exists once its maker commits is taken as made (a CREATE ROLE that meets one
        // not yet committed waits for it, then fails as a duplicate key).
        for (const auto role : {kReadRole, kWriteRole}) {
            const std::string r(role);
            c.exec("DO $$ BEGIN CREATE ROLE " + r +
                   " LOGIN NOINHERIT; EXCEPTION WHEN duplicate_object OR unique_violation THEN "
                   "NULL; END $$");
            c.exec("GRANT CONNECT ON DATABASE \"" + database + "\" TO " + r);
            c.exec("GRANT EXECUTE ON FUNCTION tarvelo_password(text) TO " + r);
            // Limits of each statement and session, whatever a statement sets for itself:
            // the service resets the session after every request.
            c.exec("ALTER ROLE " + r + " IN DATABASE \"" + database +
                   "\" SET statement_timeout = '10s'");
            c.exec("ALTER ROLE " + r + " IN DATABASE \"" + database + "\" SET work_mem = '16MB'");
            c.exec("ALTER ROLE " + r + " IN DATABASE \"" + database +
                   "\" SET idle_in_transaction_session_timeout = '60s'");
        }
        c.exec("GRANT SELECT ON " + tables + " TO " + std::string(kReadRole));
        c.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON " + tables + " TO " +
               std::string(kWriteRole));
        c.exec("ALTER ROLE " + std::string(kReadRole) + " IN DATABASE \"" + database +
               "\" SET default_transaction_read_only = on");
        // DISTINCT without ORDER BY (the suggestions, the item lists) comes back sorted by its
        // text rather than in the random order of a hash table.
        c.exec("ALTER ROLE " + std::string(kReadRole) + " IN DATABASE \"" + database +
               "\" SET enable_hashagg = off");
        // Neither side makes temporary tables.
        c.exec("REVOKE TEMPORARY ON DATABASE \"" + database + "\" FROM PUBLIC");
        // Only a superuser may take PostgreSQL's own functions away from PUBLIC (in this
        // database only); the owner, a superuser then, still takes its advisory lock above.
        // Another owner is told below what remains open.
        if (scalar(c, "SELECT rolsuper FROM pg_roles WHERE rolname = current_user") == "1")
            c.exec(
                "DO $$ DECLARE f regprocedure; BEGIN FOR f IN SELECT p.oid::regprocedure "
                "FROM pg_proc p WHERE " +
                refusedFunctionsWhere() +
                " LOOP EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC, " +
                std::string(kReadRole) + ", " + std::string(kWriteRole) +
                "', f); END LOOP; END $$");
        c.commit();
    } catch (const DbError& e) {
        c.rollback();
        throw Error("无法初始化数据库“" + shown + "”，没有留下任何改动。", e.detail());
    }
    std::vector<std::string> notes;
    // Disk for sorting and hashing is a superuser's setting: a superuser, or an owner a superuser
    // granted SET ON PARAMETER temp_file_limit, may give it to the roles. Without it work_mem
    // still bounds each step's memory, but not its temporary files.
    std::string limits;
    for (const auto role : {kReadRole, kWriteRole}) {
        const std::string sql = "ALTER ROLE " + std::string(role) + " IN DATABASE \"" + database +
                                "\" SET temp_file_limit = '1GB'";
        try {
            c.exec(sql);
        } catch (const DbError&) {
            limits += "  " + sql + ";\n";
        }
    }
    if (!limits.empty())
        notes.push_back("注意：角色 " + scalar(c, "SELECT current_user") +
                        " 不是超级用户，没能限制两端的临时文件（temp_file_limit），"
                        "一条语句的排序和散列可能写满数据库服务器的磁盘。请让超级用户在数据库“" +
                        database + "”中执行：\n" + limits);
    // What the sides may still call of the functions above (an owner that is not a superuser
    // could not take them away).
    std::string revokes;
    const std::string open =
        "SELECT string_agg(p.oid::regprocedure::text, ',' ORDER BY 1) FROM "
        "pg_proc p WHERE " +
        refusedFunctionsWhere() + " AND (has_function_privilege('" + std::string(kReadRole) +
        "', p.oid, 'EXECUTE') OR " + "has_function_privilege('" + std::string(kWriteRole) +
        "', p.oid, 'EXECUTE'))";
    for (std::string list = scalar(c, open); !list.empty();) {
        const auto comma = list.find("),");
        const std::string f = list.substr(0, comma == std::string::npos ? list.size() : comma + 1);
        list.erase(0, comma == std::string::npos ? list.size() : comma + 2);
        revokes += "  REVOKE EXECUTE ON FUNCTION " + f + " FROM PUBLIC, " + std::string(kReadRole) +
                   ", " + std::string(kWriteRole) + ";\n";
    }
    if (!revokes.empty())
        notes.push_back("注意：角色 " + scalar(c, "SELECT current_user") +
                        " 不是超级用户，没能收回两端调用咨询锁和结束其他会话的函数的权限"
                        "（它们可以占满数据库服务器的锁表，或结束同一角色的其他会话）。"
                        "请让超级用户在数据库“" +
                        database + "”中执行：\n" + revokes);
    return notes;
}

bool PgDatabase::initialised(const std::string& uri) {
    PgServiceConnection c(uri, Side::Internal);
    return !scalar(c, "SELECT to_regclass('kvr_xxj')::text").empty() &&
           !scalar(c, "SELECT to_regprocedure('tarvelo_password(text)')::text").empty();
}

void PgDatabase::requireInitialised(const std::string& uri) {
    if (!initialised(uri))
        throw Error("数据库“" + shownUri(uri) + "”尚未初始化：请先运行 tarvelo-server init --db " +
                    shownUri(uri) + "。");
}

std::vector<std::string> PgDatabase::checkSide(const std::string& uri, Side side) {
    PgServiceConnection c(uri, Side::Internal);
    const std::string role = scalar(c, "SELECT current_user");
    const std::string shown = shownUri(uri);
    const std::string which = side == Side::Read ? "查询端" : "写入端";
    const std::string expected(side == Side::Read ? kReadRole : kWriteRole);
    const auto refuse = [&](const std::string& why) {
        throw Error(which + "的数据库角色“" + role + "”" + why + "，不能用于" + which +
                        "：请用 init 建立的角色 " + expected + " 连接（" + shown + "）。",
                    "本服务靠数据库的权限区分查询端和写入端");
    };
    if (scalar(c, "SELECT rolsuper FROM pg_roles WHERE rolname = current_user") == "1")
        refuse("是超级用户");
    if (scalar(c, "SELECT pg_has_role(current_user, relowner, 'USAGE') FROM pg_class "
                  "WHERE oid = 'kvr_xxj'::regclass") == "1")
        refuse("拥有本服务的数据表（可以修改表结构）");
    if (scalar(c, "SELECT has_table_privilege('tarvelo_secret', 'SELECT')") == "1")
        refuse("能读取密钥表");
    if (side == Side::Read &&
        scalar(c, "SELECT has_table_privilege('kvr_xxj', 'INSERT') OR "
                  "has_table_privilege('kvr_xxj', 'UPDATE') OR "
                  "has_table_privilege('kvr_xxj', 'DELETE')") == "1")
        refuse("能修改数据");
    if (scalar(c, "SELECT has_table_privilege('kvr_xxj', 'SELECT')") != "1")
        refuse("没有读取数据表的权限");
    if (side == Side::Write &&
        scalar(c, "SELECT has_table_privilege('kvr_xxj', 'INSERT') AND "
                  "has_table_privilege('kvr_xxj', 'UPDATE') AND "
                  "has_table_privilege('kvr_xxj', 'DELETE')") != "1")
        refuse("没有写入数据表的权限");
    // Only a superuser can take these away; a database whose owner could not is still served.
    std::vector<std::string> warnings;
    const std::string open =
        scalar(c,
               "SELECT string_agg(DISTINCT p.proname, ', ') FROM pg_proc p "
               "WHERE " +
                   refusedFunctionsWhere() + " AND has_function_privilege(p.oid, 'EXECUTE')");
    if (!open.empty())
        warnings.push_back("注意：" + which + "的数据库角色“" + role + "”仍能调用 " + open +
                           "：调用者可以占满数据库服务器的锁表，或结束同一角色的其他会话。"
                           "请让超级用户收回这些函数的执行权限（见 init 的提示）。");
    return warnings;
}

std::unique_ptr<ServiceConnection> PgDatabase::connect(const std::string& uri, Side side) {
    return std::make_unique<PgServiceConnection>(uri, side);
}

std::string PgDatabase::transformPassword(ServiceConnection& c, std::string_view source) {
    try {
        auto q = c.prepare("SELECT tarvelo_password(?)");
        q->bind(1, source);
        if (!q->step()) throw Error("密码变换失败。", "没有结果");
        return q->text(0);
    } catch (const DbError& e) {
        throw Error("密码变换失败。", e.detail());
    }
}

long long PgDatabase::backup(const std::string& uri, const std::string& to, bool overwrite) {
    namespace fs = std::filesystem;
    std::error_code seen;
    if (!overwrite && fs::exists(to, seen))
        throw Error("备份文件“" + to + "”已经存在；要覆盖它，请加 --overwrite。");
    const std::string partial = to + ".partial";
    const pid_t child = fork();
    if (child < 0) throw Error("无法启动 pg_dump。", "fork");
    if (child == 0) {
        execlp("pg_dump", "pg_dump", "--format=custom", "--no-password", "--file",
               partial.c_str(), "--dbname", uri.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fs::remove(partial, seen);
        throw Error(WIFEXITED(status) && WEXITSTATUS(status) == 127
                        ? "找不到 pg_dump：请安装 PostgreSQL 的客户端程序（postgresql-client）。"
                        : "pg_dump 没能备份数据库“" + shownUri(uri) + "”，没有留下备份文件。",
                    "pg_dump 的退出状态 " + std::to_string(WEXITSTATUS(status)));
    }
    fs::rename(partial, to);
    return static_cast<long long>(fs::file_size(to));
}

}  // namespace tarvelo::server
