#!/usr/bin/env python3
"""Runs the photo benchmarks and prints the speed table of the README.

    bench/speed-table.py [build folder, default build-bench] [benchmark filter]

The build folder must hold a Release build with -DLUMIVANE_BENCH=ON. For each
photo it reports, from median wall times of several repetitions:
  - decode: ours (inflating ahead) / libpng, and libspng / libpng;
  - encode Sub/7 and Paeth/9: ours on one thread and on every core / libpng;
  - the console job (load, clear, save): ours on every core / libpng doing the
    same job, for Sub/7 and Paeth/9;
  - output size of the job on every core / the single-stream output;
  - peak resident memory of the built tool on the photo (Sub/7), on one core
    (taskset) and on every core.
Run it on an otherwise idle machine.
"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def photos_dir():
    # The test images are found by the one shell helper the scripts share.
    found = subprocess.run(["bash", "-c", '. scripts/testdata.sh && printf %s "$LUMIVANE_TESTDATA"'], cwd=ROOT,
                           capture_output=True, text=True)
    if found.returncode != 0:
        sys.exit(found.stderr.strip() or "speed-table.py: test images not found")
    return os.path.join(found.stdout, "photos")


def run_benchmarks(binary, pattern):
    output = subprocess.run(
        [binary, f"--benchmark_filter={pattern}", "--benchmark_repetitions=5",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    sizes = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        name = entry["run_name"].removesuffix("/real_time")
        medians[name] = entry["real_time"]
        if "bytes" in entry:
            sizes[name] = entry["bytes"]
    return medians, sizes


def peak_megabytes(tool, photo, one_core):
    # GNU time reports the tool's own peak (a Python child would carry the
    # interpreter's size from before the exec).
    with tempfile.TemporaryDirectory() as work:
        answers = f"{photo}\n2\n7\n{os.path.join(work, 'out.png')}\n"
        report = os.path.join(work, "time")
        command = ["/usr/bin/time", "-f", "%M", "-o", report] + (["taskset", "-c", "0"] if one_core else []) + [tool]
        subprocess.run(command, input=answers, text=True, check=True, capture_output=True)
        with open(report) as kilobytes:
            return int(kilobytes.read().split()[-1]) / 1024


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench")
    pattern = sys.argv[2] if len(sys.argv) > 2 else "^(Decode|Encode|Job)/"
    medians, sizes = run_benchmarks(os.path.join(build, "bin", "lumivane_bench"), pattern)
    tool = os.path.join(build, "bin", "lumivane")
    directory = photos_dir()
    print("| photo | decode ours ÷ libpng | libspng ÷ libpng | encode Sub/7 1 thread ÷ libpng | all ÷ libpng "
          "| encode Paeth/9 1 thread ÷ libpng | all ÷ libpng | job Sub/7 ÷ libpng | job Paeth/9 ÷ libpng "
          "| size Sub/7, Paeth/9 ÷ single stream | peak MB 1 core / all |")
    print("|---" * 11 + "|")
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".png"):
            continue
        stem = name[:-4]

        def ratio(a, b):
            return f"{medians[a] / medians[b]:.2f}" if a in medians and b in medians else "–"

        def size_ratio(job):
            a, b = f"Job/{stem}/{job}/lumivane-mt", f"Job/{stem}/{job}/lumivane"
            return f"{sizes[a] / sizes[b]:.4f}" if a in sizes and b in sizes else "–"

        cells = [
            name,
            ratio(f"Decode/{name}/lumivane-mt", f"Decode/{name}/libpng"),
            ratio(f"Decode/{name}/libspng", f"Decode/{name}/libpng"),
            ratio(f"Encode/{stem}/Sub7/lumivane", f"Encode/{stem}/Sub7/libpng"),
            ratio(f"Encode/{stem}/Sub7/lumivane-mt", f"Encode/{stem}/Sub7/libpng"),
            ratio(f"Encode/{stem}/Paeth9/lumivane", f"Encode/{stem}/Paeth9/libpng"),
            ratio(f"Encode/{stem}/Paeth9/lumivane-mt", f"Encode/{stem}/Paeth9/libpng"),
            ratio(f"Job/{stem}/Sub7/lumivane-mt", f"Job/{stem}/Sub7/libpng"),
            ratio(f"Job/{stem}/Paeth9/lumivane-mt", f"Job/{stem}/Paeth9/libpng"),
            f"{size_ratio('Sub7')}, {size_ratio('Paeth9')}",
            f"{peak_megabytes(tool, os.path.join(directory, name), True):.1f} / "
            f"{peak_megabytes(tool, os.path.join(directory, name), False):.1f}",
        ]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
