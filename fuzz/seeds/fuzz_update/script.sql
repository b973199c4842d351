use a.db;
create table t(x integer);
// note
insert into t values(1);
