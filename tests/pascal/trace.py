# Steps the compiled lesson program in gdb, line by line, once per input file, all in one gdb.
# Run as: gdb -batch -x trace.py PROGRAM, with TRACE_INPUTS (a folder of inputs named 0, 1, 2, ...)
# and TRACE_OUTPUT (a file) in the environment. For each input, writes one line of JSON:
# {"input": k, "stops": [[line, n, a, s], ...], "exited": true} where each stop is where the
# program is about to run that line, with the variables as they are then; its output goes to
# the file k.out beside the input.
import json
import os

import gdb

inputs = os.environ["TRACE_INPUTS"]
gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set print thread-events off")
gdb.execute("break lab.pas:5")

exit_codes = []
gdb.events.exited.connect(lambda event: exit_codes.append(getattr(event, "exit_code", None)))


def variable(name):
    # Free Pascal may spell the globals' debug names in capitals.
    for spelling in (name, name.upper()):
        try:
            return int(gdb.parse_and_eval(spelling))
        except gdb.error:
            pass
    return None


def running():
    return gdb.selected_inferior().pid != 0


count = len([f for f in os.listdir(inputs) if f.isdigit()])
with open(os.environ["TRACE_OUTPUT"], "w") as output:
    for k in range(count):
        path = os.path.join(inputs, str(k))
        del exit_codes[:]
        gdb.execute("run < %s > %s.out" % (path, path), to_string=True)
        stops = []
        while running() and len(stops) < 200:
            line = gdb.selected_frame().find_sal().line
            stops.append([line, variable("n"), variable("a"), variable("s")])
            if line == 15:
                gdb.execute("continue", to_string=True)  # to the end, which flushes the output
                break
            gdb.execute("next", to_string=True)
        if running():
            gdb.execute("kill", to_string=True)
        output.write(json.dumps({"input": k, "stops": stops,
                                 "exit": exit_codes[0] if exit_codes else None}) + "\n")
