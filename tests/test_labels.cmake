# Labels for the tests discovered in gntests, by name, so that a run can pick
# a kind of test with ctest -L (ctest includes this after the discovered list):
#   concurrent  threads or processes at once: also run under ThreadSanitizer
#   system      the real collector binary against real or scripted servers
#   slow        longer than half a minute on an idle machine
set(gannet_label_rules
    concurrent "Soak|PoolTest|EventLogTest|SeenStoresLogged|MsnTest|EndToEnd|CrashTest|RelayJournal|MessageIdStore|ACopyArrivingThroughTwoAccounts|RemoteConnection|SshConnection|TcpListener|WinSocketBytes"
    system "^([A-Za-z]+/)?(EndToEnd|FaultInjection|Crash|Soak|Scale|CollectorRun|BadSettings|DialUp|ShellRun|SshConnection)[A-Za-z]*[./]"
    slow "^([A-Za-z]+/)?(FaultInjection|Crash|Soak|Scale)[A-Za-z]*[./]")

foreach(test IN LISTS gntests_TESTS)
    set(labels "")
    set(rules ${gannet_label_rules})
    while(rules)
        list(POP_FRONT rules label pattern)
        if(test MATCHES "${pattern}")
            list(APPEND labels ${label})
        endif()
    endwhile()
    if(labels)
        set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
    endif()
endforeach()
