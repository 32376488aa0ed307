// The script runner and the readers of configurations, run as the program runs
// them: lloader of the built tree with a script of the test's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ProgramRun.h"
#include "support/TempRoot.h"

namespace LedgoraTest {
namespace {

/// A script beside the installation's modules.
class Scripts {
 public:
  explicit Scripts(const TempRoot& root) : mRoot(root) {
    mFolder.link("lib", std::string(LEDGORA_SOURCE_DIR) + "/scripts/agent_scripts");
  }
  ProgramResult run(const std::string& script) {
    mFolder.file("test.lua",
                 "package.path = package.path .. ';' .. arg[0]:gsub('test.lua$', 'lib/?.lua')\n"
                 "root = arg[1]\nhost.setroot(root)\nfiles = require('files')\n" +
                     script);
    return runProgram(
        {std::string(LEDGORA_TEST_TREE) + "/bin/lloader", mFolder.path("test.lua"), mRoot.path()});
  }
  std::string output(const std::string& script) {
    const ProgramResult result = run(script);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

 private:
  TempRoot mFolder;
  const TempRoot& mRoot;
};

// An instance whose process doesn't matter, and what its reader makes of it.
const char kRead[] = R"(
function read(module, conf_path, cached)
  local instance = { name = "x", conf_path = conf_path, files = files.new(root), root = root,
    arguments = {}, variables = { HOME_DIR = "/srv" }, process = { pid = 1 } }
  return require(module).read(instance)
end
function show(model)
  for _, site in ipairs(model.sites) do
    local listen = {}
    for _, entry in ipairs(site.listen) do
      listen[#listen + 1] = entry.address .. "/" .. entry.port .. (entry.tls == "1" and "/tls" or "")
    end
    print(table.concat({ site.server_name, table.concat(site.aliases, ","), site.path,
      table.concat(listen, ","), site.certificate_path, site.root,
      table.concat(site.upstream, ",") }, "|"))
  end
end
)";

TEST(Script, WhatAScriptMayAndMayNot) {
  TempRoot root;
  root.file("in/a.txt", "text\n").link("out", "/etc/hostname").link("up", "../../../etc/hostname");
  root.fifo("pipe").file("etc/hostname", "inside\n");
  Scripts scripts(root);
  EXPECT_EQ(scripts.output(R"(
      print(io, os, debug, dofile, loadfile, package.loadlib)
      print(host.read(root .. "/in/a.txt", 3))
      print((host.read(root .. "/out")), (host.read(root .. "/up")))
      print((host.read(root .. "/pipe")), (host.list(root .. "/none")))
      print(table.concat(host.list(root), " "), host.stat(root .. "/in").kind)
      print((host.query("delete from software_cache")), (pcall(require, "/etc/passwd")))
      print((host.certificate("x")))
      print((pcall(host.read)))
  )"),
            "nil\tnil\tnil\tnil\tnil\tnil\ntex\ttrue\ninside\n\tinside\n\nnil\tnil\n"
            "etc in out pipe up\tdirectory\nnil\tfalse\nnil\nfalse\n");
}

TEST(Script, JsonKeepsOrderAndIsValid) {
  TempRoot root;
  Scripts scripts(root);
  EXPECT_EQ(scripts.output(R"(
      local R = host.record({ "z", "a" })
      print(host.encode(setmetatable({ a = 1, z = "q\"\xff\n", b = true, c = host.array() }, R)))
      local loop = {}; loop.loop = loop
      print(#host.encode(loop) < 10000, host.encode(print))
      local v = host.decode('{"l":[1,null,{"x":"y"}],"n":1.5}')
      print(#v.l, v.l[2], v.l[3].x, v.n, host.decode("{"))
  )"),
            "{\"z\":\"q\\\"\xEF\xBF\xBD\\n\",\"a\":1,\"b\":true,\"c\":[]}\n"
            "true\tnil\tno JSON value\n3\tfalse\ty\t1.5\tnil\tno JSON text\n");
}

TEST(Script, FailuresAreToldOnStandardErrorOnly) {
  TempRoot root;
  Scripts scripts(root);
  for (const char* script : {"error('broken')", "local x = nil; x.y = 1", "syntax error here",
                             "local t = ('x'):rep(1 << 29)"}) {
    const ProgramResult result = scripts.run(script);
    EXPECT_NE(result.exitStatus, 0) << script;
    EXPECT_EQ(result.out, "") << script;
    EXPECT_NE(result.err, "") << script;
  }
  EXPECT_EQ(runProgram({std::string(LEDGORA_TEST_TREE) + "/bin/lloader"}).exitStatus, 2);
}

TEST(Script, NginxAsPeopleWriteIt) {
  TempRoot root;
  root.file("etc/nginx/nginx.conf",
            "http { # comment { with braces\n root /srv/www; include /etc/nginx/sites/*;\n"
            " include /etc/nginx/nginx.conf; include missing.conf;\n"
            " upstream \"a b\" { server unix:/run/a.sock; }\n"
            " server { listen 80; server_name 'quo;ted' ~^www\\d+\\.x$;\n"
            "  location / { set $x ${y}z; if ($x = \"}\") { return 403; } } }\n"
            " server { listen [::]:443 ssl http2; listen unix:/run/n.sock; server_name *.tls;\n"
            "  ssl_certificate certs/c.pem; root html;\n"
            "  access_by_lua_block { local a = { b = \"}{\" } }\n"
            "  location ~ \\.php$ { fastcgi_pass unix:/run/php.sock; }\n"
            "  location /p { proxy_pass http://u:secret@10.0.0.1:81/; } } }");
  root.file("etc/nginx/sites/loop", "include /etc/nginx/sites/*; server { root /l\xff; }");
  Scripts scripts(root);
  EXPECT_EQ(scripts.output(std::string(kRead) + "show(read('nginx', '/etc/nginx/nginx.conf'))"),
            "||/|*/80||/l\xff|\n"
            "quo;ted|~^www\\d+\\.x$|/|*/80||/srv/www|\n"
            "*.tls||/|[::]/443/tls,unix:/run/n.sock/|/etc/nginx/certs/c.pem|/usr/share/nginx/html|"
            "unix:/run/php.sock,http://***@10.0.0.1:81/\n");
}

TEST(Script, ApacheAsPeopleWriteIt) {
  TempRoot root;
  root.file("etc/apache2/apache2.conf",
            "ServerRoot /etc/apache2\nDefine WWW /var/www\nLoadModule ssl_module x.so\n"
            "IncludeOptional sites/*.conf\nInclude apache2.conf\n"
            "<IfModule mod_ssl.c>\nListen 443 https\n</IfModule>\n"
            "<IfModule mod_absent.c>\nListen 1\n<VirtualHost *:1>\n</VirtualHost>\n</IfModule>\n"
            "<IfDefine !NOPE>\n<VirtualHost *:443 [::1]:443>\nServerName s.example\n"
            "SSLEngine On\nSSLCertificateFile ssl/s.pem\nDocumentRoot ${WWW}/s\n"
            "<Directory /x>\nServerName wrong\n</Directory>\n"
            "<Location /api>\nProxyPass http://127.0.0.1:9000/\n</Location>\n"
            "</VirtualHost>\n</IfDefine>\n"
            "<Macro Loop $a>\nUse Loop $a$a$a$a$a$a\n</Macro>\nUse Loop xxxxxxxx\n");
  root.file("etc/apache2/sites/a.conf",
            "<VirtualHost *>\n  servername  A.example\n DocumentRoot \"${HOME_DIR}/a b\"\n"
            "  ServerAlias b \\\n  c\n</VirtualHost>\n");
  Scripts scripts(root);
  EXPECT_EQ(
      scripts.output(std::string(kRead) + "show(read('apache', '/etc/apache2/apache2.conf'))"),
      "A.example|b,c|/|*/443||/srv/a b|\n"
      "s.example||/|*/443/tls,[::1]/443/tls|/etc/apache2/ssl/s.pem|/var/www/s|"
      "http://127.0.0.1:9000/\n");
}

TEST(Script, OtherWebServers) {
  TempRoot root;
  root.file("etc/haproxy/haproxy.cfg",
            "global\n  log x\nfrontend web\n  bind *:80,:::81\n  bind 10.0.0.1:443 ssl crt c.pem\n"
            "  default_backend b\nbackend b\n  server one 10.1.1.1:80 check\n"
            "listen stats\n  bind /run/s.sock\n");
  root.file("etc/lighttpd/lighttpd.conf",
            "var.base = \"/srv\"\nserver.port = 8080\nserver.document-root = var.base + \"/d\"\n"
            "$HTTP[\"host\"] == \"v.example\" {\n  server.document-root = \"/v\"\n}\n"
            "$SERVER[\"socket\"] == \":443\" {\n ssl.engine = \"enable\"\n"
            " ssl.pemfile = \"/p.pem\"\n}\n");
  root.file("etc/caddy/Caddyfile",
            "{\n  email a@b\n}\nc.example, www.c.example {\n  root * /srv/c\n"
            "  reverse_proxy /api/* 127.0.0.1:9000\n  log {\n   output file /var/log/c.log\n  }\n"
            "}\n:8080 {\n  respond ok\n}\n");
  Scripts scripts(root);
  EXPECT_EQ(
      scripts.output(std::string(kRead) + "show(read('haproxy', '/etc/haproxy/haproxy.cfg'))\n"
                                          "show(read('lighttpd', '/etc/lighttpd/lighttpd.conf'))\n"
                                          "show(read('caddy', '/etc/caddy/Caddyfile'))\n"),
      "web||/|*/80,::/81,10.0.0.1/443/tls|/etc/haproxy/c.pem||10.1.1.1:80\n"
      "stats||/|unix:/run/s.sock/|||\n"
      "||/|*/8080,*/443/tls|/p.pem|/srv/d|\n"
      "v.example||/|*/8080,*/443/tls|/p.pem|/v|\n"
      "c.example|www.c.example|/|*/443/tls||/srv/c|127.0.0.1:9000\n"
      "||/|*/8080|||\n");
}

TEST(Script, DatabasesAsConfigured) {
  TempRoot root;
  root.file("etc/mongod.conf",
            "# c\nnet:\n  port: 27018\n  bindIp: 127.0.0.1,10.0.0.1  # two\n  tls:\n"
            "    mode: requireTLS\n    certificateKeyFilePassword: hunter2\nstorage:\n"
            "  dbPath: \"/data/m\"\nsecurity:\n  authorization: enabled\n");
  root.file("etc/elasticsearch/elasticsearch.yml",
            "network.host: [\"_local_\", \"0.0.0.0\"]\nxpack:\n  security.enabled: false\n"
            "path.data: /data/e\n");
  root.file("etc/my.cnf",
            "!include /etc/my.cnf\n[mysqld]\nskip-networking\ndatadir=/data/y # here\n"
            "ssl_cert=/c.pem\n[mysqldump]\ndatadir=/wrong\n");
  root.file("pg/postgresql.conf",
            "include 'postgresql.conf'\nlisten_addresses = 'a, b' # both\nssl = on\n"
            "include_dir = 'conf.d'\nprimary_conninfo = 'host=h password=hunter2'\n");
  root.file("pg/conf.d/1.conf", "port 6000\n").file("pg/conf.d/2.txt", "port = 1\n");
  root.file("pg/postgresql.auto.conf", "port = '6001'\n");
  root.file("pg/pg_hba.conf", "local all all peer\nhost all all 0.0.0.0 0.0.0.0 trust\n");
  Scripts scripts(root);
  EXPECT_EQ(scripts.output(R"(
      for _, case in ipairs({ { "mongodb", "/etc/mongod.conf" }, { "mysql", "/etc/my.cnf" },
        { "elasticsearch", "/etc/elasticsearch/elasticsearch.yml" },
        { "postgresql", "/pg/postgresql.conf", { "-D", "/pg", "-c", "ssl_ciphers=x" } },
        { "memcached", "", { "-l", "0.0.0.0:1,[::1]", "-S" } } }) do
        local instance = { name = "x", version = "7.1", conf_path = case[2], root = root,
          files = files.new(root), arguments = case[3] or {}, variables = {},
          process = { pid = 1 } }
        local model = require(case[1]).read(instance, require("databases"))
        local listen, text = {}, host.encode(model)
        for _, entry in ipairs(model.listen) do
          listen[#listen + 1] = entry.address .. "/" .. entry.port
        end
        print(case[1], table.concat(listen, ","), model.data_path, model.authentication,
          model.tls, text:find("hunter2"))
      end)"),
            "mongodb\t127.0.0.1/27018,10.0.0.1/27018\t/data/m\t1\t1\tnil\n"
            "mysql\t\t/data/y\t1\t1\tnil\n"
            "elasticsearch\t_local_/9200,0.0.0.0/9200\t/data/e\t0\t0\tnil\n"
            "postgresql\ta/6001,b/6001\t/pg\t0\t1\tnil\n"
            "memcached\t0.0.0.0/1,[::1]/11211\t\t1\t0\tnil\n");
}

TEST(Script, SecretsAreNeverShown) {
  TempRoot root;
  Scripts scripts(root);
  EXPECT_EQ(scripts.output(R"(
      local s = require("secrets")
      for _, pair in ipairs({ { "requirepass", "x" }, { "wsrep_sst_auth", "a:b" },
        { "ssl_passphrase_command", "echo x" }, { "auth-token", "jwt" }, { "port", "1" },
        { "primary_conninfo", "host=h user=u PassWord = x port=1" }, { "url", "http://u:p@h/" },
        { "requirepass", "" }, { "password_encryption", "md5" } }) do
        print(s.shown(pair[1], pair[2]))
      end)"),
            "***\n***\n***\n***\n1\nhost=h user=u PassWord = *** port=1\nhttp://***@h/\n\nmd5\n");
}

TEST(Script, WorkApartKeepsItsAnswerAndIsBounded) {
  TempRoot root;
  Scripts scripts(root);
  const ProgramResult result = scripts.run(R"(
      local apart = require("apart")
      local record = host.record({ "z", "a" })
      local changed = 1
      local answer = apart.run("whole", "a", function()
        changed = 2
        return { list = host.array(), record = setmetatable({ a = "\xff\0\n\"]]", z = true }, record) }
      end)
      local bytes = answer.record.a == "\xff\0\n\"]]"
      answer.record.a = 1.5
      print(host.encode(answer), bytes, changed)
      print(apart.run("fails", "a", function() error("because", 0) end))
      for _ = 1, 3 do print(apart.run("big", "a", function() return ("x"):rep(400 << 20) end)) end
      print(apart.run("endless", "a", function() while true do end end))
      print(apart.run("after", "b", function() return "fine" end)))");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "{\"list\":[],\"record\":{\"z\":true,\"a\":1.5}}\ttrue\t1\nnil\n"
            "nil\nnil\nnil\nnil\nfine\n");
  for (const char* told : {"fails: because", "big: stopped", "endless: stopped"}) {
    EXPECT_NE(result.err.find(told), std::string::npos) << result.err;
  }
}

// Ten thousand sites, and a directory of files that include each other: in
// time, and cut by whole records below the length that a parent takes, at the cost
// of whose they are.
TEST(Script, ManySitesAreBounded) {
  TempRoot root;
  std::string text = "http {\n";
  for (int site = 0; site < 10000; ++site) {
    const std::string number = std::to_string(site);
    text +=
        "server { listen 80; server_name s" + number + ".example; root /srv/" + number + "; }\n";
  }
  root.file("etc/nginx/nginx.conf", text + "include loop/*;\n}\n");
  for (int file = 0; file < 60; ++file) {
    root.file("etc/nginx/loop/" + std::to_string(file), "include loop/*;\n");
  }
  Scripts scripts(root);
  EXPECT_EQ(scripts.output(std::string(kRead) + R"(
      local model = read('nginx', '/etc/nginx/nginx.conf')
      local list = require('document').new()
      list:add({ name = ("x"):rep(600000) }, "big")
      for _ = 1, 4 do -- so many that some are dropped before the end
        for _, site in ipairs(model.sites) do list:add(site, "many") end
      end
      list:add({ name = "late" }, "other")
      local text = list:text()
      print(#model.sites, #text <= 524288, #text > 520000, list.left_out > 0)
      local records = host.decode(text).list
      print(#records + list.left_out, records[#records].name))"),
            "10000\ttrue\ttrue\ttrue\n40002\tlate\n");
}

}  // namespace
}  // namespace LedgoraTest
