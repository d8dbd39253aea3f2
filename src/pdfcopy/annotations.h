// Keeping the annotations of copied pages: which of them go with the copy
// and in what form. A link must never point at a page the output lacks, so
// the plan is made per job from the chosen pages; the object copy then
// writes the kept annotations and fields from the texts the plan gives.
//
// Rules:
// - links to a page of the same source (explicit or named destinations,
//   GoTo actions) are kept when that page is copied; a named destination is
//   written as the explicit one it names, so no name can dangle and names of
//   different inputs never meet; links to other pages are left out;
// - links with a Launch or JavaScript action are left out, the Launch or
//   JavaScript /A of any other annotation is dropped, and so is every /AA;
// - popups go with their parent annotation, replies (/IRT) with the
//   annotation they answer; /P names the page that lists the annotation;
// - a page chosen more than once has its own copies of its annotations in
//   each occurrence, widgets excepted (a field holds each widget once);
// - an annotation written in the page's /Annots itself is kept by the same
//   rules under a number above the source's; no field can list such a
//   widget, so it goes as an annotation alone;
// - the field tree is cut to the fields above copied widgets; a signature
//   field loses its value (a copied signature no longer holds);
// - a root field of a later merge input whose name an earlier input used
//   gets "-K" appended (K its place among the inputs, from 1), and then
//   "-2", "-3" ... when that name was used too, so that every field keeps
//   its own value (a UTF-16 name gets the suffix in UTF-16).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdfcopy/analysis.h"

namespace tavrix {

struct AnnotationPlan {
  // By page index: "/Annots [ ... ]\n" in source numbers, empty when the
  // page keeps none.
  std::unordered_map<int64_t, std::string> page_annots;
  // Objects written from these texts (a dictionary closed by ">>\n") instead
  // of their source bodies; references are in source numbers.
  std::unordered_map<uint32_t, std::string> replaced;
  // Objects never copied: references to them are written as null.
  std::set<uint32_t> blocked;
  // The field tree's roots to list in /AcroForm /Fields.
  std::vector<uint32_t> root_fields;
  // A page chosen more than once: each later occurrence, by its position
  // in the selection, lists copies of the first's annotations under numbers
  // above the source's (widgets stay shared: a field has them once), each
  // copy's /P naming its own page through a number of `occurrence_pages`.
  std::unordered_map<int64_t, std::string> occurrence_annots;
  std::unordered_map<uint32_t, int64_t> occurrence_pages;  // number: position
  int64_t max_number = 0;  // the largest number the plan uses, 0: none added
  // The fields and widgets the copy writes.
  std::vector<uint32_t> form_objects;
  // /DR and /DA of the source's /AcroForm, as values in source numbers;
  // after MergeFormResources /DR is a dictionary of direct dictionaries.
  std::string resources;
  std::string appearance;
  bool need_appearances = false;
};

// Root field names the inputs before this one used (decoded /T bytes).
using FieldNames = std::set<std::string>;

// Plans the annotations of the pages `selection` names. Damaged
// annotations are left out, never a failure. Plans of different sources may
// be made at the same time.
AnnotationPlan PlanAnnotations(const Document& doc, const PageList& pages,
                               std::span<const int32_t> selection);

// The entries of the /Annots arrays of the pages `selection` names, each
// page once, counted no further than past `most`.
int64_t CountAnnotationListings(const Document& doc, const PageList& pages,
                                std::span<const int32_t> selection, int64_t most);

// Gives the plan's root fields the names the rules above say, in input
// order: `input` is the source's place among a merge's inputs (from 1; 1 for
// extract), and the root names this source uses are added to `names`.
void RenameFields(const Document& doc, int64_t input, FieldNames& names, AnnotationPlan& plan);

// What the form resources of the inputs before this one put in the
// output: the /DR names of each kind ("Font" ...), decoded, and whether an
// input gave the output's form its /DA (`appearance`, decoded).
struct FormResources {
  std::map<std::string, std::set<std::string>> names;
  bool found = false;
  std::string appearance;
};

// Joins the source's /DR to those of the inputs before (call in input
// order): an entry whose name an earlier input used is renamed "-K" (then
// "-K-2" ...) as root fields are, and the /DA of this source's fields and
// widgets follows; a root field that inherited a /DA other than the
// output's gets its own. plan.resources becomes a direct dictionary.
void MergeFormResources(const Document& doc, int64_t input, FormResources& form,
                        AnnotationPlan& plan);

// The output's /DR from the inputs' (MergeFormResources's texts in output
// numbers), each kind's entries in input order; empty when there are none.
std::string CombineFormResources(std::span<const std::string> resources);

// The page's text with the plan's /Annots put before its closing ">>".
std::string PageTextWithAnnots(std::string_view page_text, const std::string& annots);

}  // namespace tavrix
