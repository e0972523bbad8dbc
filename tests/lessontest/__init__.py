"""What the tests and benchmarks share: the browsers they drive (browser), the follower page with
the real teacher's program (sharepage), the share without a browser and under attack (hostile),
the web page and how to read it (webpage, webscreens), and the run with N = 42 as the classroom
feed sends it (run42, from fixtures/run-42.json).

An entry script puts the tests' folder on sys.path once and imports from here.
"""
