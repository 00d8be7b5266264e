# The leaderboard's pages, windows and name searches at a million results and
# more while uploads go on, on SQLite and on PostgreSQL (a private server it
# starts), beside the server's 404: by as many clients as the machine serves,
# then at a fixed rate well below that.
pellorin_postgres_bench(leaderboard_bench ${CMAKE_CURRENT_LIST_DIR}/leaderboard_bench.cpp)
