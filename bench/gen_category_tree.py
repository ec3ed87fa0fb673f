#!/usr/bin/env python3
"""Writes a squidGuard category tree of the public blacklists' shape, for
measuring `velmora check -l squidguard:DIR` at scale.

The public blacklists hold about 60 categories and a few million entries, most
of them in one category (adult); each category directory has a "domains" file
(host names, some with sub-domains, a few addresses) and a "urls" file
(HOST/PATH lines, many written with a leading "www."). Names are random but
reproducible (fixed seed), so that two runs write the same tree.

usage: gen_category_tree.py DIR [ENTRIES [CATEGORIES]]
  ENTRIES     total lines over all files (default 5000000)
  CATEGORIES  number of categories (default 60)
"""
import os
import random
import sys

BIGGEST_SHARE = 0.85  # of all entries, in the first category
URL_SHARE = 0.08      # of a category's entries, in its urls file
TLDS = ["com", "net", "org", "de", "fr", "ru", "info", "biz", "co.uk", "com.br", "nl", "it", "pl"]
CATEGORY_WORDS = ["adult", "ads", "aggressive", "agressif", "arjel", "associations", "astrology", "audio-video",
                  "bank", "bitcoin", "blog", "celebrity", "chat", "child", "cleaning", "cooking", "cryptojacking",
                  "dangerous_material", "dating", "ddos", "dialer", "download", "drogue", "educational_games",
                  "filehosting", "financial", "forums", "gambling", "games", "hacking", "jobsearch", "lingerie",
                  "liste_blanche", "liste_bu", "malware", "manga", "marketingware", "mixed_adult", "mobile-phone",
                  "phishing", "press", "publicite", "radio", "reaffected", "redirector", "remote-control",
                  "sect", "sexual_education", "shopping", "shortener", "social_networks", "special", "sports",
                  "stalkerware", "strict_redirector", "strong_redirector", "translation", "tricheur", "update",
                  "vpn", "warez", "webmail"]
SYLLABLES = ["ka", "lo", "mi", "ne", "ro", "sa", "tu", "vi", "xo", "ze", "bar", "cam", "dot", "hub", "net",
             "pix", "tube", "web", "zone", "star", "club", "live", "shop", "play"]


def category_sizes(total, count):
    """The biggest category first, the rest falling off geometrically."""
    biggest = int(total * BIGGEST_SHARE)
    weights = [0.9 ** k for k in range(count - 1)]
    scale = (total - biggest) / sum(weights)
    sizes = [biggest] + [max(1, int(w * scale)) for w in weights]
    sizes[0] += total - sum(sizes)
    return sizes


def host(rng, serial):
    name = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))) + str(serial)
    domain = name + "." + rng.choice(TLDS)
    if rng.random() < 0.2:
        domain = rng.choice(["www", "m", "cdn", "img", "video"]) + "." + domain
    return domain


def write_category(path, size, rng, serial):
    os.makedirs(path, exist_ok=True)
    urls = int(size * URL_SHARE)
    with open(os.path.join(path, "domains"), "w") as domains:
        for k in range(size - urls):
            if k % 1000 == 999:
                domains.write("%d.%d.%d.%d\n" % (rng.randint(1, 223), rng.randint(0, 255), rng.randint(0, 255),
                                                 rng.randint(1, 254)))
            else:
                domains.write(host(rng, serial + k) + "\n")
    with open(os.path.join(path, "urls"), "w") as out:
        for k in range(urls):
            prefix = "www." if rng.random() < 0.5 else ""
            segments = "/".join(rng.choice(SYLLABLES) + str(rng.randint(0, 99)) for _ in range(rng.randint(1, 3)))
            out.write("%s%s/%s\n" % (prefix, host(rng, serial + size + k), segments))
    return serial + 2 * size


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 5_000_000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rng = random.Random(20261213)
    names = (CATEGORY_WORDS * (count // len(CATEGORY_WORDS) + 1))[:count]
    serial = 0
    for k, (name, size) in enumerate(zip(names, category_sizes(total, count))):
        name = name if k < len(CATEGORY_WORDS) else "%s%d" % (name, k)
        serial = write_category(os.path.join(root, name), size, rng, serial)
    print("wrote %d entries in %d categories under %s" % (total, count, root))


if __name__ == "__main__":
    main()
